// The machine's facts of each axis through the real console on the simulated controller: the
// Axis settings dialog from the keyboard and by its accessible names, the unit shown beside the
// pulses while the line keeps to pulses, a settings file that cannot be read, and what the
// console remembers of each axis from one run to the next.

#include "tests/console/ConsoleHarness.h"
#include "tests/motion/AxisSettingsWriter.h"
#include "tests/motion/ModalAnswer.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace N = AxisSettingsNames;

namespace {

QString AccessibleName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The field a screen reader gives this name, among the dialog's.
QLineEdit* FieldNamed(CDialog& dialog, const QString& name)
{
    for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
        if (AccessibleName(field) == name)
            return field;
    }
    return nullptr;
}

// The console's notices that are open, their texts.
QStringList OpenNotices(QWidget& console)
{
    QStringList texts;
    for (QMessageBox* box : console.findChildren<QMessageBox*>()) {
        if (box->isVisible())
            texts << box->text();
    }
    return texts;
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int CheckedMode(ConsoleHarness& h)
{
    return h.Console().GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN);
}

// A settings file and a port link in a folder of the test's own, which outlives the consoles
// started on them one after the other.
struct Bench {
    QTemporaryDir folder;
    QString settings = folder.filePath(QStringLiteral("axes.json"));
    QString link = folder.filePath(QStringLiteral("korvo-line"));

    void Prepare(ConsoleHarness& h) const
    {
        h.UseAxisSettingsFile(settings);
        h.UsePortLink(link);
    }
};

const QStringList kFieldNames{"Unit", "Pulses per unit", "Decimals", "Lower soft limit", "Upper soft limit"};

} // namespace

class TestAxisFacts : public QObject
{
    Q_OBJECT

private slots:
    void dialogByKeyboard();
    void unitShownBesidePulses();
    void badSettingsFile_data();
    void badSettingsFile();
    void badFileWrittenOnceSaved();
    void rememberedProfilePerAxis();
    void offeredPositionAfterRestart_data();
    void offeredPositionAfterRestart();
    void guideExampleReads();
};

// Alt+A opens the dialog on the unit's field; Tab goes through the five fields in order, each
// named for a screen reader; a lower limit above the upper one is refused with the dialog left
// open; Enter saves, and the file holds what was typed.
void TestAxisFacts::dialogByKeyboard()
{
    Bench bench;
    ConsoleHarness h;
    bench.Prepare(h);
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    console.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&console));

    QStringList visited;
    QStringList reports;
    bool leftOpen = false;
    ModalAnswer answer([&](CDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Axis settings"));
        const QStringList typed{"mm", "1000", "3", "-2000", "-3000"};
        for (int i = 0; i < kFieldNames.size(); ++i) {
            auto* focused = qobject_cast<QLineEdit*>(dialog.focusWidget());
            visited << (focused ? AccessibleName(focused) : QString());
            if (!focused)
                return;
            QCOMPARE(focused, FieldNamed(dialog, kFieldNames[i]));
            focused->selectAll();
            QTest::keyClicks(focused, typed[i]);
            if (i + 1 < kFieldNames.size())
                QTest::keyClick(focused, Qt::Key_Tab);
        }
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
        reports = h.TakeReports();
        leftOpen = dialog.isVisible();
        QLineEdit* upper = FieldNamed(dialog, QStringLiteral("Upper soft limit"));
        upper->selectAll();
        QTest::keyClicks(upper, QStringLiteral("250000"));
        QTest::keyClick(upper, Qt::Key_Return);
    });
    QTest::keyClick(&console, Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(answer.Answered());
    QCOMPARE(visited, kFieldNames);
    QCOMPARE(reports, QStringList{QStringLiteral("The lower soft limit must lie below the upper soft limit.")});
    QVERIFY(leftOpen);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    const QJsonObject x = AxisInFile(bench.settings, bench.link, QStringLiteral("X"));
    QCOMPARE(x.value(N::kUnit).toString(), QStringLiteral("mm"));
    QCOMPARE(x.value(N::kPulsesPerUnit).toDouble(), 1000.0);
    QCOMPARE(x.value(N::kDecimals).toInt(), 3);
    QCOMPARE(x.value(N::kLowerSoftLimit).toInt(), -2000);
    QCOMPARE(x.value(N::kUpperSoftLimit).toInt(), 250000);
    QCOMPARE(console.SelectedAxisSettings().upperLimit, std::optional<int>(250000));
    QCOMPARE(h.Text(IDC_STATIC_POSITION_UNIT), QStringLiteral("= 0.000 mm"));
}

// The position and the step's pulse count in the unit, the speeds in the unit per second in their
// tooltips; the fields and the commands stay in pulses.
void TestAxisFacts::unitShownBesidePulses()
{
    Bench bench;
    QVERIFY(WriteAxisSettings(bench.settings, bench.link,
                              {{N::kUnit, "mm"}, {N::kPulsesPerUnit, 1000}, {N::kDecimals, 3}},
                              {{N::kUnit, "deg"}, {N::kPulsesPerUnit, 2.5}, {N::kDecimals, 1}}));
    ConsoleHarness h;
    bench.Prepare(h);
    QVERIFY(h.Start());
    h.Sim().SetPosition(0, 12345);
    h.Sim().SetPosition(1, -250);
    h.Choose(IDC_COMBO_AXIS, 0);

    QCOMPARE(h.Position(), QStringLiteral("12345"));
    QCOMPARE(h.Text(IDC_STATIC_POSITION_UNIT), QStringLiteral("= 12.345 mm"));
    QCOMPARE(h.Text(IDC_STATIC_PULSE_UNIT), QStringLiteral("= 0.100 mm"));
    QVERIFY(h.Control(IDC_STATIC_POSITION_UNIT)->isVisible());
    QCOMPARE(h.Control(IDC_EDIT_INITIAL_SPEED)->toolTip(), QStringLiteral("100 pps = 0.100 mm/s"));
    QCOMPARE(h.Control(IDC_EDIT_DRIVING_SPEED)->toolTip(), QStringLiteral("2000 pps = 2.000 mm/s"));

    h.Click(IDC_RADIO_STEP);
    h.Type(IDC_EDIT_PULSE, QStringLiteral("1500"));
    h.ClearLine();
    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(h.Sent().contains(QStringLiteral("XP1500L100R200F2000UG\r")) && !h.Sim().IsMoving(0)
                                 && h.Position() == QStringLiteral("13845"),
                             20000);
    QCOMPARE(h.Text(IDC_STATIC_PULSE_UNIT), QStringLiteral("= 1.500 mm"));
    QTRY_COMPARE(h.Text(IDC_STATIC_POSITION_UNIT), QStringLiteral("= 13.845 mm"));

    // Each axis in its own unit.
    h.Choose(IDC_COMBO_AXIS, 1);
    QCOMPARE(h.Position(), QStringLiteral("-250"));
    QCOMPARE(h.Text(IDC_STATIC_POSITION_UNIT), QStringLiteral("= -100.0 deg"));
    QCOMPARE(h.Control(IDC_EDIT_DRIVING_SPEED)->toolTip(), QStringLiteral("2000 pps = 800.0 deg/s"));
}

void TestAxisFacts::badSettingsFile_data()
{
    QTest::addColumn<QByteArray>("contents"); // the line's name stands for itself as LINE
    QTest::addColumn<bool>("folder");         // the file's place taken by a folder
    QTest::addColumn<QString>("problem");
    QTest::newRow("not JSON") << QByteArray("{\"lines\": {\"LINE\": {\"X\": {\"unit\": \"mm\",}}}") << false
                              << "is not valid JSON";
    QTest::newRow("scale not a number") << QByteArray(
        "{\"lines\": {\"LINE\": {\"X\": {\"unit\": \"mm\", \"pulsesPerUnit\": \"abc\", \"upperSoftLimit\": 300}}}}")
                                        << false
                                        << "axis \"X\": \"pulsesPerUnit\" must be a number above 0, not \"abc\"";
    QTest::newRow("limits the wrong way round")
        << QByteArray("{\"lines\": {\"LINE\": {\"X\": {\"lowerSoftLimit\": 500, \"upperSoftLimit\": 300}}}}") << false
        << "the lower soft limit 500 must lie below the upper soft limit 300";
    QTest::newRow("limit not whole") << QByteArray("{\"lines\": {\"LINE\": {\"X\": {\"upperSoftLimit\": 30.5}}}}")
                                     << false << "\"upperSoftLimit\" must be a whole number";
    QTest::newRow("remembered mode unknown")
        << QByteArray("{\"lines\": {\"LINE\": {\"X\": {\"upperSoftLimit\": 300, \"remembered\": {\"driveMode\": "
                      "\"fast\"}}}}}")
        << false << "\"driveMode\" must be \"continuous\", \"step\" or \"origin\", not \"fast\"";
    QTest::newRow("no such axis") << QByteArray("{\"lines\": {\"LINE\": {\"Z\": {\"upperSoftLimit\": 300}}}}") << false
                                  << "axis \"Z\": the controller has no such axis";
    QTest::newRow("a folder") << QByteArray() << true << "cannot be read: it is a folder";
}

// The file and what is wrong in it are named once in a notice; the axis keeps the defaults (no
// unit, no limits: the jog is the longest move), and closing the console leaves the file as it
// was, whatever the console would have remembered.
void TestAxisFacts::badSettingsFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, folder);
    QFETCH(QString, problem);

    Bench bench;
    if (folder) {
        QVERIFY(QDir().mkpath(bench.settings));
    } else {
        QFile file(bench.settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(contents).replace("LINE", bench.link.toUtf8()));
    }
    const QByteArray before = Contents(bench.settings);

    ConsoleHarness h;
    bench.Prepare(h);
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    QTRY_COMPARE(OpenNotices(console).size(), 1);
    const QString notice = OpenNotices(console).first();
    QVERIFY2(notice.contains(bench.settings) && notice.contains(problem), qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("leaves the file as it is")), qPrintable(notice));

    QVERIFY(!console.SelectedAxisSettings().HasLimits());
    QVERIFY(console.SelectedAxisSettings().unit.IsPulse());
    QVERIFY(!h.Control(IDC_STATIC_POSITION_UNIT)->isVisible());
    h.ClearLine();
    h.PressJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY(h.Sent().startsWith(QStringLiteral("XP9999999L100R200F2000UG\r")));
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY(!console.IsTimerRunning(console.TimerId()));

    h.Type(IDC_EDIT_INITIAL_SPEED, QStringLiteral("321"));
    h.Click(IDC_RADIO_STEP);
    h.Click(IDOK);
    QVERIFY(console.IsEnded());
    QCOMPARE(Contents(bench.settings), before);
    QCOMPARE(QFileInfo(bench.settings).isDir(), folder);
}

// Saving an axis' settings is the operator's word: from then on the console writes the file, and
// a line it could read keeps what the operator wrote beside it.
void TestAxisFacts::badFileWrittenOnceSaved()
{
    Bench bench;
    {
        QFile file(bench.settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"lines\": {\"%1\": {\"X\": {\"pulsesPerUnit\": 0}, \"Y\": {\"unit\": \"deg\", "
                                  "\"comment\": \"the rotary table\"}}}}")
                       .arg(bench.link)
                       .toUtf8());
    }
    ConsoleHarness h;
    bench.Prepare(h);
    QVERIFY(h.Start());
    QTRY_COMPARE(OpenNotices(h.Console()).size(), 1);

    ModalAnswer answer([&](CDialog& dialog) {
        QLineEdit* unit = FieldNamed(dialog, QStringLiteral("Unit"));
        QCOMPARE(unit->text(), QStringLiteral("pulse"));
        unit->setText(QStringLiteral("um"));
        FieldNamed(dialog, QStringLiteral("Upper soft limit"))->setText(QStringLiteral("800"));
        QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton);
    });
    h.Click(IDC_BUTTON_AXIS_SETTINGS);
    QVERIFY(answer.Answered());

    const QJsonObject x = AxisInFile(bench.settings, bench.link, QStringLiteral("X"));
    QCOMPARE(x.value(N::kUnit).toString(), QStringLiteral("um"));
    QCOMPARE(x.value(N::kPulsesPerUnit).toDouble(), 1.0);
    QCOMPARE(x.value(N::kUpperSoftLimit).toInt(), 800);
    QVERIFY(x.value(N::kLowerSoftLimit).isNull());
    const QJsonObject y = AxisInFile(bench.settings, bench.link, QStringLiteral("Y"));
    QCOMPARE(y.value(N::kUnit).toString(), QStringLiteral("deg"));
    QCOMPARE(y.value(QStringLiteral("comment")).toString(), QStringLiteral("the rotary table"));
}

// Each axis gets back its own profile, pulse count and drive mode when it is chosen, in the same
// run and in the next one.
void TestAxisFacts::rememberedProfilePerAxis()
{
    Bench bench;
    {
        ConsoleHarness h;
        bench.Prepare(h);
        QVERIFY(h.Start());
        h.Type(IDC_EDIT_INITIAL_SPEED, QStringLiteral("150"));
        h.Type(IDC_EDIT_ACCELERATION, QStringLiteral("300"));
        h.Type(IDC_EDIT_DRIVING_SPEED, QStringLiteral("3000"));
        h.Click(IDC_RADIO_STEP);
        h.Type(IDC_EDIT_PULSE, QStringLiteral("500"));
        // The fields count once the form has read them, as a move does.
        QVERIFY(h.Console().UpdateData(true));
        h.Choose(IDC_COMBO_AXIS, 1);
        // An axis with nothing remembered keeps what the form holds.
        QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), QStringLiteral("150"));
        h.Type(IDC_EDIT_INITIAL_SPEED, QStringLiteral("120"));
        h.Click(IDC_RADIO_ORIGIN);
        QVERIFY(h.Console().UpdateData(true));
        h.Choose(IDC_COMBO_AXIS, 0);
        QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), QStringLiteral("150"));
        QCOMPARE(CheckedMode(h), int(IDC_RADIO_STEP));
        QVERIFY(h.Enabled(IDC_EDIT_PULSE));
        h.Click(IDOK);
        QVERIFY(h.Console().IsEnded());
    }

    ConsoleHarness h;
    bench.Prepare(h);
    QVERIFY(h.Start());
    QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), QStringLiteral("150"));
    QCOMPARE(h.Text(IDC_EDIT_ACCELERATION), QStringLiteral("300"));
    QCOMPARE(h.Text(IDC_EDIT_DRIVING_SPEED), QStringLiteral("3000"));
    QCOMPARE(h.Text(IDC_EDIT_PULSE), QStringLiteral("500"));
    QCOMPARE(CheckedMode(h), int(IDC_RADIO_STEP));
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), QStringLiteral("Move(+)>>>"));
    h.Choose(IDC_COMBO_AXIS, 1);
    QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), QStringLiteral("120"));
    QCOMPARE(CheckedMode(h), int(IDC_RADIO_ORIGIN));
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), QStringLiteral("Origin"));
    QVERIFY(!h.Enabled(IDC_EDIT_PULSE));

    // What was remembered drives the line: the origin return with Y's profile.
    h.ClearLine();
    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY(h.Sent().startsWith(QStringLiteral("YL120R300F3000\rYO\r")));
}

void TestAxisFacts::offeredPositionAfterRestart_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK sets the remembered position") << true;
    QTest::newRow("Cancel keeps the controller's count") << false;
}

// The controller started again counts 0 where the console last read 12345: the console says so
// and offers the remembered value in the Input position dialog. It sends nothing of its own; only
// the operator's OK sets the position.
void TestAxisFacts::offeredPositionAfterRestart()
{
    QFETCH(bool, accept);

    Bench bench;
    {
        ConsoleHarness h;
        bench.Prepare(h);
        QVERIFY(h.Start());
        h.Sim().SetPosition(0, 12345);
        h.Choose(IDC_COMBO_AXIS, 0);
        QCOMPARE(h.Position(), QStringLiteral("12345"));
        h.Click(IDOK);
    }
    const QJsonObject x = AxisInFile(bench.settings, bench.link, QStringLiteral("X"));
    QCOMPARE(x.value(N::kRemembered).toObject().value(N::kPosition).toInt(), 12345);

    ConsoleHarness h;
    bench.Prepare(h);
    QString offered;
    QString note;
    QString sentWhenOffered;
    ModalAnswer answer([&](CDialog& dialog) {
        offered = dialog.GetDlgItemAs<QLineEdit>(IDC_EDIT_INPUT_POSITION)->text();
        note = dialog.accessibleDescription();
        sentWhenOffered = h.Sent();
        QTest::mouseClick(dialog.GetDlgItem(accept ? IDOK : IDCANCEL), Qt::LeftButton);
    });
    QVERIFY(h.Start());
    QTRY_VERIFY(answer.Answered());
    QCOMPARE(offered, QStringLiteral("12345"));
    QVERIFY2(note.contains(QStringLiteral("counts 0")) && note.contains(QStringLiteral("12345")), qPrintable(note));
    QCOMPARE(sentWhenOffered, QStringLiteral("X\r%X\r?X\r"));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // The controller takes the last byte a moment after the console wrote it.
    QTRY_COMPARE(h.Sent(), accept ? QStringLiteral("X\r%X\r?X\rXS12345\r") : QStringLiteral("X\r%X\r?X\r"));
    QTRY_COMPARE(h.Sim().Position(0), accept ? qint64(12345) : qint64(0));
    QCOMPARE(h.Position(), accept ? QStringLiteral("12345") : QStringLiteral("0"));
}

// The operator's guide's example of the file is one the console reads whole, as the guide tells it.
void TestAxisFacts::guideExampleReads()
{
    QFile guide(QStringLiteral(KORVO_SOURCE_DIR "/docs/operators-guide.md"));
    QVERIFY(guide.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(guide.readAll()).split(QLatin1Char('\n'));
    const qsizetype heading = lines.indexOf(QStringLiteral("## What the console remembers"));
    QVERIFY(heading > 0);
    qsizetype at = heading;
    while (at < lines.size() && lines[at] != QStringLiteral("    {"))
        ++at;
    QStringList example;
    for (; at < lines.size() && (lines[at].startsWith(QStringLiteral("    ")) || lines[at].isEmpty()); ++at)
        example << lines[at];
    QVERIFY(!example.isEmpty());

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("axes.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(example.join(QLatin1Char('\n')).toUtf8());
    file.close();
    CAxisSettingsFile settings;
    settings.Open(path);
    QCOMPARE(settings.Problems(), QStringList());
    const QString line = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const AxisFacts x = settings.Facts({line, 'X'});
    QCOMPARE(x.settings.unit.Format(12345), QStringLiteral("12.345 mm"));
    QCOMPARE(x.settings.lowerLimit, std::optional<int>(-5000));
    QCOMPARE(x.settings.upperLimit, std::optional<int>(250000));
    QCOMPARE(x.memory.driveMode, std::optional<DriveMode>(DriveMode::Step));
    QCOMPARE(x.memory.position, std::optional<int>(12345));
    const AxisFacts y = settings.Facts({line, 'Y'});
    QCOMPARE(y.settings.unit.Format(-250), QStringLiteral("-100.0 deg"));
    QVERIFY(!y.settings.HasLimits());
}

QTEST_MAIN(TestAxisFacts)
#include "tst_axisfacts.moc"
