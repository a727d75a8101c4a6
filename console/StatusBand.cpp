#include "console/StatusBand.h"

#include "console/CommandText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// The colour of a text that sends the operator away from the console: a dark red, readable on
// the light face of the form.
const QColor kUrgentColour(0xA0, 0x00, 0x00);

// QLineEdit keeps this much room between its contents rectangle and its text on each side.
constexpr int kLineEditHorizontalMargin = 2;

} // namespace

CStatusBand::CStatusBand(QLineEdit* field, const QRect& rect)
    : QWidget(field->window()), m_field(field), m_icon(new QLabel(this)), m_text(new QLabel(this)),
      m_fieldPalette(field->palette())
{
    setGeometry(rect);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_icon->setPixmap(style()
                          ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
                          .pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    m_icon->setAlignment(Qt::AlignTop);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    // The field is the status for a screen reader; the band only repeats its words.
    m_icon->setAccessibleName(QStringLiteral("Warning"));
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { Follow(text); });
    Follow(field->text());
}

bool CStatusBand::FitsInField(const QLineEdit& field, const QString& text)
{
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.lineWidth = field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    const QRect contents =
        field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field).marginsRemoved(field.textMargins());
    return field.fontMetrics().horizontalAdvance(text) <= contents.width() - 2 * kLineEditHorizontalMargin;
}

void CStatusBand::Follow(const QString& text)
{
    const bool bUrgent = KorvoText::SendsOperatorAway(text);
    QPalette fieldPalette = m_fieldPalette;
    QPalette bandPalette = palette();
    if (bUrgent) {
        fieldPalette.setColor(QPalette::Text, kUrgentColour);
        bandPalette.setColor(QPalette::WindowText, kUrgentColour);
    }
    m_field->setPalette(fieldPalette);
    m_text->setPalette(bandPalette);
    QFont font = m_text->font();
    font.setBold(bUrgent);
    m_text->setFont(font);
    m_icon->setVisible(bUrgent);
    m_text->setText(text);
    setVisible(!text.isEmpty() && (bUrgent || !FitsInField(*m_field, text)));
}
