#include "framework/Dialog.h"

#include "framework/DataExchange.h"
#include "framework/Messages.h"
#include "resources/DialogTemplate.h"
#include "resources/Resources.h"
#include "resources/resource.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTimerEvent>

namespace {

// The keys through which the dialog itself acts: Escape cancels it, Enter presses its default
// button (also from a focused default push button, which presses itself).
bool IsDialogKey(const QKeyEvent& key)
{
    if (key.matches(QKeySequence::Cancel))
        return true;
    return key.key() == Qt::Key_Enter || key.key() == Qt::Key_Return;
}

// What the operator does to a dialog with the mouse and the keyboard.
bool IsOperatorInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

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
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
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

// The radio buttons of a dialog make one group. When its first button carries a tab stop, the
// group takes one place in the tab order, that button's, and the checked button holds it (the
// first while none is): Tab enters the group at the operator's choice, and the arrow keys move
// the choice inside the group. (Qt hands the stop to whichever button takes the focus as well.)
void CDialog::UpdateRadioTabStop()
{
    QRadioButton* holder = nullptr;
    if (m_radioGroupTabStop && !m_radios.isEmpty()) {
        holder = m_radios.first();
        for (QRadioButton* radio : qAsConst(m_radios)) {
            if (radio->isChecked())
                holder = radio;
        }
    }
    for (QRadioButton* radio : qAsConst(m_radios))
        radio->setFocusPolicy(radio == holder ? Qt::StrongFocus : Qt::ClickFocus);
}

void CSystemMenu::AppendMenu(unsigned flags, unsigned commandId, const QString& text)
{
    m_entries.push_back({flags, commandId, text});
}

CDialog::CDialog(int templateId, QWidget* parent) : QDialog(parent)
{
    m_template = FindDialogTemplate(templateId);
    if (m_template)
        Build(*m_template);
}

CDialog::~CDialog() = default;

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

int CDialog::DoModal()
{
    if (!Initialise())
        return -1;
    return exec();
}

bool CDialog::Create()
{
    if (!Initialise())
        return false;
    show();
    return true;
}

bool CDialog::Initialise()
{
    if (!m_template)
        return false;
    m_ended = false;
    m_ready = false;
    m_openingDue = true;
    m_openingAsked = false;
    const bool defaultFocus = OnInitDialog();
    if (defaultFocus && !m_tabOrder.isEmpty()) {
        for (QWidget* widget : qAsConst(m_tabOrder)) {
            if (widget->isEnabled() && widget->focusPolicy() & Qt::TabFocus) {
                widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    return true;
}

void CDialog::CompleteOpening()
{
    if (!m_openingDue)
        return;
    m_openingDue = false;
    OnShown();
    m_ready = true;
}

void CDialog::EndDialog(int result)
{
    m_ended = true;
    m_openingDue = false;
    done(result);
}

QWidget* CDialog::GetDlgItem(int id) const
{
    return m_controls.value(id, nullptr);
}

bool CDialog::ReplaceDlgItem(int id, QWidget* replacement)
{
    QWidget* old = GetDlgItem(id);
    if (!old || !replacement)
        return false;
    replacement->setParent(this);
    replacement->installEventFilter(this);
    replacement->setGeometry(old->geometry());
    replacement->setFont(old->font());
    replacement->setFocusPolicy(old->focusPolicy());
    replacement->setEnabled(old->isEnabled());
    if (auto* oldButton = qobject_cast<QAbstractButton*>(old)) {
        if (auto* newButton = qobject_cast<QAbstractButton*>(replacement))
            newButton->setText(oldButton->text());
    }
    SetDlgCtrlID(replacement, id);
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == old)
            label->setBuddy(replacement);
    }
    replacement->stackUnder(old);
    const int tabIndex = m_tabOrder.indexOf(old);
    if (tabIndex >= 0) {
        m_tabOrder[tabIndex] = replacement;
        if (tabIndex > 0)
            QWidget::setTabOrder(m_tabOrder[tabIndex - 1], replacement);
        if (tabIndex + 1 < m_tabOrder.size())
            QWidget::setTabOrder(replacement, m_tabOrder[tabIndex + 1]);
    }
    m_controls.insert(id, replacement);
    replacement->setVisible(!old->isHidden());
    delete old;
    return true;
}

void CDialog::EnableDlgItem(int id, bool enable)
{
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enable);
}

bool CDialog::IsDlgItemEnabled(int id) const
{
    const QWidget* control = GetDlgItem(id);
    return control && control->isEnabled();
}

void CDialog::SetDlgItemText(int id, const QString& text)
{
    QWidget* control = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // The refreshes of a move rewrite every field several times a second, mostly with what it
        // shows already, from its beginning: writing it again would only cost a repaint.
        if (edit->text() == text && edit->cursorPosition() == 0 && !edit->hasSelectedText())
            return;
        edit->setText(text);
        // A line edit leaves its cursor at the end of a new text and scrolls a long one to show
        // that end; a text written to a field is read from its beginning.
        edit->setCursorPosition(0);
        // The form keeps its template's geometry, so a read-only field can be narrower than its
        // text in this platform's font: its tooltip, which is also the description a screen
        // reader gives, holds the whole text.
        if (edit->isReadOnly())
            edit->setToolTip(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
}

QString CDialog::GetDlgItemText(int id) const
{
    QWidget* control = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* list = qobject_cast<QComboBox*>(control))
        return list->currentText();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    return {};
}

void CDialog::CheckRadioButton(int firstId, int lastId, int checkId)
{
    const QScopedValueRollback<bool> checking(m_checkingRadios, true);
    for (int id = firstId; id <= lastId; ++id) {
        if (auto* radio = GetDlgItemAs<QRadioButton>(id)) {
            // Auto-exclusive radio buttons refuse to clear the checked one directly.
            radio->setAutoExclusive(false);
            radio->setChecked(id == checkId);
            radio->setAutoExclusive(true);
        }
    }
}

int CDialog::GetCheckedRadioButton(int firstId, int lastId) const
{
    for (int id = firstId; id <= lastId; ++id) {
        if (auto* radio = GetDlgItemAs<QRadioButton>(id); radio && radio->isChecked())
            return id;
    }
    return 0;
}

int CDialog::GetCurSel(int id) const
{
    auto* list = GetDlgItemAs<QComboBox>(id);
    return list ? list->currentIndex() : -1;
}

void CDialog::SetCurSel(int id, int index)
{
    if (auto* list = GetDlgItemAs<QComboBox>(id))
        list->setCurrentIndex(index);
}

bool CDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return !exchange.Failed();
}

void CDialog::ReportValidationFailure(const QString& message)
{
    for (QWidget* owner = this; owner; owner = owner->parentWidget()) {
        auto* dialog = qobject_cast<CDialog*>(owner);
        if (dialog && dialog->m_validationReporter) {
            dialog->m_validationReporter(this, message);
            return;
        }
    }
    // Titled with the name the program gives the application.
    QMessageBox::warning(this, QCoreApplication::applicationName(), message);
}

unsigned CDialog::SetTimer(unsigned id, std::chrono::milliseconds elapse)
{
    Timer& timer = m_timers[id];
    timer.period = elapse;
    timer.timer.start(int(elapse.count()), Qt::PreciseTimer, this);
    return id;
}

bool CDialog::KillTimer(unsigned id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    it->second.timer.stop();
    m_timers.erase(it);
    return true;
}

bool CDialog::IsTimerRunning(unsigned id) const
{
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second.timer.isActive();
}

std::chrono::milliseconds CDialog::TimerPeriod(unsigned id) const
{
    return IsTimerRunning(id) ? m_timers.at(id).period : std::chrono::milliseconds(0);
}

CSystemMenu* CDialog::GetSystemMenu(bool revert)
{
    if (revert)
        m_systemMenu = CSystemMenu();
    return &m_systemMenu;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnShown()
{
}

void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnTimer(unsigned)
{
}

void CDialog::OnSysCommand(unsigned id, qintptr)
{
    if ((id & 0xFFF0) == SC_CLOSE)
        OnCancel();
}

void CDialog::OnClicked(int id)
{
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

void CDialog::OnSelChange(int)
{
}

void CDialog::OnMessage(const CMessageEvent&)
{
}

bool CDialog::event(QEvent* event)
{
    if (event->type() == CMessageEvent::EventType()) {
        OnMessage(*static_cast<CMessageEvent*>(event));
        return true;
    }
    // The first paint draws the whole dialog, and the window system gets the picture on the way
    // out of it: the opening work is queued behind it.
    if (event->type() == QEvent::Paint && m_openingDue && !m_openingAsked) {
        m_openingAsked = true;
        QMetaObject::invokeMethod(this, &CDialog::CompleteOpening, Qt::QueuedConnection);
    }
    if (IsOperatorInput(*event))
        CompleteOpening();
    return QDialog::event(event);
}

CDialog::KeyboardInterfaceOff::KeyboardInterfaceOff(CDialog& dialog) : m_dialog(dialog)
{
    // The keys go to the focused widget first, so they are caught on their way there.
    if (m_dialog.m_nKeyboardInterfaceOff++ == 0)
        QCoreApplication::instance()->installEventFilter(&m_dialog);
}

CDialog::KeyboardInterfaceOff::~KeyboardInterfaceOff()
{
    if (--m_dialog.m_nKeyboardInterfaceOff == 0)
        QCoreApplication::instance()->removeEventFilter(&m_dialog);
}

bool CDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The opening work comes before whatever the operator does to the dialog's controls, even
    // when the operator is quicker than the window's first paint.
    if (m_openingDue && IsOperatorInput(*event) && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this)
        CompleteOpening();
    if (m_nKeyboardInterfaceOff > 0 && event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this && IsDialogKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CDialog::timerEvent(QTimerEvent* event)
{
    for (const auto& [id, timer] : m_timers) {
        if (timer.timer.timerId() == event->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void CDialog::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    for (const CSystemMenu::Entry& entry : m_systemMenu.Entries()) {
        if (entry.flags & CSystemMenu::MF_SEPARATOR)
            menu.addSeparator();
        else
            menu.addAction(entry.text)->setData(entry.commandId);
    }
    if (menu.actions().isEmpty())
        return;
    if (QAction* chosen = menu.exec(event->globalPos()))
        OnSysCommand(chosen->data().toUInt(), 0);
}

void CDialog::accept()
{
    CompleteOpening();
    OnOK();
}

void CDialog::reject()
{
    CompleteOpening();
    // Escape and the window's close command both arrive here: the Close command of the window.
    OnSysCommand(SC_CLOSE, 0);
}
