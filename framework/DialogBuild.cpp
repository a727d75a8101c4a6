// Building a dialog from its template: the controls in template order, which is also the tab
// order, their rectangles converted from dialog units, and the labels tied to their controls.

#include "framework/Dialog.h"

#include "framework/Messages.h"
#include "resources/DialogTemplate.h"
#include "resources/Resources.h"
#include "resources/resource.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

Qt::Alignment TextAlignment(unsigned style)
{
    if (style & StyleAlignRight)
        return Qt::AlignRight | Qt::AlignVCenter;
    if (style & StyleAlignCenter)
        return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// A dialog unit is a quarter of the dialog font's average character width and an eighth of its
// height. The average width is the width of the 52 Latin letters divided by 52 and rounded to the
// nearest pixel, which weighs narrow and wide letters as running text does (Qt's averageCharWidth
// comes from the font's own metrics and varies more from font to font); the height is the font's
// line height.
QSize AverageCharacterSize(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((letters / 26 + 1) / 2, metrics.height());
}

// A radio button that knows a check of its own click from one made otherwise: the accessibility
// Toggle action and a program's setChecked check it without a click.
class ClickAwareRadioButton : public QRadioButton
{
public:
    using QRadioButton::QRadioButton;

    bool IsClicking() const { return m_clicking; }

protected:
    void nextCheckState() override
    {
        m_clicking = true;
        QRadioButton::nextCheckState();
        m_clicking = false;
    }

private:
    bool m_clicking = false;
};

} // namespace

void CDialog::Build(const DialogTemplate& dialogTemplate)
{
    setWindowTitle(dialogTemplate.caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont dialogFont(dialogTemplate.fontName, dialogTemplate.pointSize);
    dialogFont.setStyleHint(QFont::SansSerif);
    setFont(dialogFont);
    m_baseUnits = AverageCharacterSize(font());
    setFixedSize(MapDialogRect(0, 0, dialogTemplate.width, dialogTemplate.height).size());

    QList<QPair<QLabel*, int>> labels;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = BuildControl(control);
        if (control.labelFor != 0)
            labels.append({qobject_cast<QLabel*>(widget), control.labelFor});
        const DialogUnitRect& r = control.rect;
        QRect geometry = MapDialogRect(r.x, r.y, r.width, r.height);
        // The height of a drop-down list includes its dropped-down part; the closed list keeps
        // the height of one line.
        if (control.kind == ControlKind::DropDownList)
            geometry.setHeight(qMin(geometry.height(), widget->sizeHint().height()));
        widget->setGeometry(geometry);
        if (control.id != IDC_STATIC) {
            SetDlgCtrlID(widget, control.id);
            m_controls.insert(control.id, widget);
        }
        if (control.kind == ControlKind::GroupBox) {
            // Group boxes only frame the controls they surround: they stay behind them and let
            // the mouse through.
            widget->lower();
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        if (widget->focusPolicy() != Qt::NoFocus)
            m_tabOrder.append(widget);
        widget->installEventFilter(this);
    }
    for (int i = 1; i < m_tabOrder.size(); ++i)
        QWidget::setTabOrder(m_tabOrder[i - 1], m_tabOrder[i]);
    // A label's buddy takes the label's text as its accessible name (an edit's) or as the label
    // it is labelled by (a list's, which Qt names by its current item on Linux).
    for (const auto& [label, id] : labels)
        label->setBuddy(GetDlgItem(id));
    WidenClippedCaptions();
}

// The template's rectangles were drawn for a narrower font and a smaller radio indicator than
// this platform's; a caption that would be cut off grows to the right as far as the next control
// on its row, or the dialog's edge, lets it.
void CDialog::WidenClippedCaptions()
{
    const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* widget : children) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (!qobject_cast<QRadioButton*>(widget) && !(label && label->pixmap().isNull()))
            continue;
        const int wanted = widget->sizeHint().width();
        QRect geometry = widget->geometry();
        if (wanted <= geometry.width())
            continue;
        int limit = width() - 1;
        for (QWidget* other : children) {
            const QRect r = other->geometry();
            if (other == widget || qobject_cast<QGroupBox*>(other) || other->isHidden())
                continue;
            if (r.left() > geometry.left() && r.top() < geometry.bottom() && r.bottom() > geometry.top())
                limit = qMin(limit, r.left() - 1);
        }
        geometry.setWidth(qMax(geometry.width(), qMin(wanted, limit - geometry.left())));
        widget->setGeometry(geometry);
    }
}

QWidget* CDialog::BuildControl(const ControlTemplate& control)
{
    QWidget* widget = nullptr;
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
        widget = BuildPushButton(control);
        break;
    case ControlKind::RadioButton:
        widget = BuildRadioButton(control);
        break;
    case ControlKind::Edit:
        widget = BuildEdit(control);
        break;
    case ControlKind::DropDownList:
        widget = BuildDropDownList(control);
        break;
    case ControlKind::Label:
        widget = BuildLabel(control);
        break;
    case ControlKind::GroupBox:
        widget = new QGroupBox(control.text, this);
        break;
    case ControlKind::Icon:
        widget = BuildIcon();
        break;
    case ControlKind::ComponentSite:
        // The serial port control has no face at run time; its site only keeps its place.
        widget = new QWidget(this);
        widget->hide();
        return widget;
    }
    SetFocusPolicy(*widget, control.style & StyleTabStop);
    return widget;
}

// A tab stop takes the focus from the keyboard and the mouse; any other control that takes the
// focus at all takes it from the mouse only.
void CDialog::SetFocusPolicy(QWidget& widget, bool tabStop)
{
    if (tabStop)
        widget.setFocusPolicy(Qt::StrongFocus);
    else if (widget.focusPolicy() != Qt::NoFocus)
        widget.setFocusPolicy(Qt::ClickFocus);
}

QWidget* CDialog::BuildPushButton(const ControlTemplate& control)
{
    auto* button = new QPushButton(control.text, this);
    button->setDefault(control.kind == ControlKind::DefaultPushButton);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, id = control.id] { OnClicked(id); });
    return button;
}

QWidget* CDialog::BuildRadioButton(const ControlTemplate& control)
{
    auto* radio = new ClickAwareRadioButton(control.text, this);
    connect(radio, &QRadioButton::clicked, this, [this, id = control.id] { OnClicked(id); });
    // A button checked otherwise than by a click is the operator's choice all the same: the
    // dialog hears of it as of a click, so that it follows the checked button however it became
    // checked. CheckRadioButton checks without a word.
    connect(radio, &QRadioButton::toggled, this, [this, radio, id = control.id](bool checked) {
        UpdateRadioTabStop();
        if (checked && !radio->IsClicking() && !m_checkingRadios)
            OnClicked(id);
    });
    if (m_radios.isEmpty())
        m_radioGroupTabStop = control.style & StyleTabStop;
    m_radios.append(radio);
    return radio;
}

QWidget* CDialog::BuildEdit(const ControlTemplate& control)
{
    auto* edit = new QLineEdit(this);
    edit->setAlignment(TextAlignment(control.style));
    edit->setReadOnly(control.style & StyleReadOnly);
    edit->setFrame(control.style & StyleBorder);
    return edit;
}

QWidget* CDialog::BuildDropDownList(const ControlTemplate& control)
{
    auto* list = new QComboBox(this);
    list->addItems(control.items);
    list->setCurrentIndex(-1);
    connect(list, QOverload<int>::of(&QComboBox::activated), this, [this, id = control.id] { OnSelChange(id); });
    return list;
}

QWidget* CDialog::BuildLabel(const ControlTemplate& control)
{
    auto* label = new QLabel(control.text, this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment((TextAlignment(control.style) & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    return label;
}

QWidget* CDialog::BuildIcon()
{
    auto* label = new QLabel(this);
    label->setPixmap(LoadAppIcon().pixmap(QSize(32, 32), devicePixelRatioF()));
    return label;
}

QRect CDialog::MapDialogRect(int x, int y, int width, int height) const
{
    const int cx = m_baseUnits.width();
    const int cy = m_baseUnits.height();
    return QRect(x * cx / 4, y * cy / 8, width * cx / 4, height * cy / 8);
}
