// Every status text of the README's table is seen whole in the console's window with the font in
// use, at whatever scale the suite runs (CTest runs it at the default and at QT_SCALE_FACTOR=1.5):
// in the status field when it fits there, otherwise in the band under it, in the lines it has
// room for. The texts that send the operator to the machine or to the cable stand out (a warning
// icon and a colour) with their words unchanged. The table is read from the README itself, so a
// text added there is measured here.

#include "tests/console/FakeLineHarness.h"

#include "console/CommandText.h"
#include "console/StatusBand.h"
#include "resources/resource.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The first column of the README's status table: each row's quoted text.
QStringList ReadmeStatusTexts()
{
    QFile readme(QStringLiteral(KORVO_README));
    if (!readme.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression row(QStringLiteral("^\\|\\s*\"([^\"]+)\"\\s*\\|"));
    QStringList texts;
    bool inSection = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("## ")))
            inSection = line == QLatin1String("## Status texts");
        else if (inSection) {
            const QRegularExpressionMatch match = row.match(line);
            if (match.hasMatch())
                texts << match.captured(1);
        }
    }
    return texts;
}

// Word wrap breaks between words only: a label shows its text whole when the wrapped text fits
// its height and no word is wider than the label.
bool WholeInLabel(const QLabel& label)
{
    const QRect contents = label.contentsRect();
    const QFontMetrics metrics = label.fontMetrics();
    for (const QString& word : label.text().split(QLatin1Char(' '))) {
        if (metrics.horizontalAdvance(word) > contents.width())
            return false;
    }
    const QRect needed = metrics.boundingRect(contents, Qt::TextWordWrap | label.alignment(), label.text());
    return needed.height() <= contents.height() && needed.width() <= contents.width();
}

} // namespace

class TestStatusText : public QObject
{
    Q_OBJECT

private slots:
    void tableHasEveryText();
    void textIsWhole_data();
    void textIsWhole();
};

void TestStatusText::tableHasEveryText()
{
    const QStringList texts = ReadmeStatusTexts();
    for (const QString& text :
         {KorvoText::kMoving, KorvoText::kStopped, KorvoText::kCwLimit, KorvoText::kCcwLimit, KorvoText::kOrigin,
          KorvoText::kAxisUnavailable, KorvoText::kTransmissionError, KorvoText::kReceivingError,
          KorvoText::kCommunicationError, KorvoText::kStopNotConfirmed})
        QVERIFY2(texts.contains(text), qPrintable(text));
}

void TestStatusText::textIsWhole_data()
{
    QTest::addColumn<QString>("text");
    for (const QString& text : ReadmeStatusTexts())
        QTest::newRow(qPrintable(text)) << text;
}

void TestStatusText::textIsWhole()
{
    QFETCH(QString, text);

    FakeLineHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    auto* field = qobject_cast<QLineEdit*>(h.Control(IDC_EDIT_STATUS));
    QVERIFY(field);
    const QColor plainColour = field->palette().color(QPalette::Text);
    console.SetDlgItemText(IDC_EDIT_STATUS, text);

    // The words themselves, for the eye and for a screen reader.
    QCOMPARE(field->text(), text);
    QCOMPARE(field->toolTip(), text);
    const bool bUrgent = KorvoText::SendsOperatorAway(text);
    const CStatusBand* band = console.StatusBand();
    QVERIFY(band);
    if (CStatusBand::FitsInField(*field, text) && !bUrgent) {
        QVERIFY(band->isHidden());
        return;
    }
    QVERIFY(band->isVisible());
    QCOMPARE(band->TextLabel()->text(), text);
    QTRY_VERIFY2(WholeInLabel(*band->TextLabel()), qPrintable(QStringLiteral("%1 in %2 x %3")
                                                                  .arg(text)
                                                                  .arg(band->TextLabel()->width())
                                                                  .arg(band->TextLabel()->height())));
    // The band lies inside the window and over no other control.
    QVERIFY(console.rect().contains(band->geometry()));
    for (QWidget* control : console.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control == band || !control->isVisible() || qobject_cast<QGroupBox*>(control))
            continue;
        QVERIFY2(!control->geometry().intersects(band->geometry()), qPrintable(control->metaObject()->className()));
    }
    QCOMPARE(band->IconLabel()->isVisible(), bUrgent);
    QCOMPARE(field->palette().color(QPalette::Text) != plainColour, bUrgent);
}

QTEST_MAIN(TestStatusText)
#include "tst_statustext.moc"
