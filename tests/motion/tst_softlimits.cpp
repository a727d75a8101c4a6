// The soft limits through the real window against the simulated controller: the exact pulse count
// of each bounded jog, a step move past a limit refused, the origin return left free, no move with
// a position that cannot be read, a jog the controller itself ends at the limit, and the limits
// moved with the position.

#include "tests/motion/AxisSettingsWriter.h"
#include "tests/motion/ModalAnswer.h"
#include "tests/motion/MotionFixture.h"

#include "console/CommandText.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kLower = -2000;
constexpr int kUpper = 5000;

// The commands that start the axis: the moves, and the origin return.
QList<QByteArray> Moves(const LineReading& line)
{
    QList<QByteArray> moves;
    for (const Exchange& x : line.exchanges) {
        if (x.command.endsWith('G') || x.command == "XO")
            moves << x.command;
    }
    return moves;
}

std::optional<int> Limit(const QVariant& value)
{
    return value.isValid() ? std::optional<int>(value.toInt()) : std::nullopt;
}

// The console on port 1 mapped through a link of the test's folder, with the axis' soft limits
// in its settings file there.
struct LimitedConsole {
    QTemporaryDir folder;
    QString settings = folder.filePath(QStringLiteral("axes.json"));
    QString link = folder.filePath(QStringLiteral("korvo-line"));
    ConsoleHarness h;

    bool Start(std::optional<int> lower, std::optional<int> upper)
    {
        if (!folder.isValid() || !WriteAxisSettings(settings, link, LimitsOf(lower, upper)))
            return false;
        h.UseAxisSettingsFile(settings);
        h.UsePortLink(link);
        return h.Start();
    }
};

} // namespace

class TestSoftLimits : public QObject
{
    Q_OBJECT

private slots:
    void movesAgainstLimits_data();
    void movesAgainstLimits();
    void positionNotCurrent_data();
    void positionNotCurrent();
    void controllerStopsTheJogAtTheLimit();
    void positionSettingMovesTheLimits();
};

void TestSoftLimits::movesAgainstLimits_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("start");
    QTest::addColumn<QVariant>("lower");
    QTest::addColumn<QVariant>("upper");
    QTest::addColumn<QString>("pulse");   // the step's; empty: the default
    QTest::addColumn<QByteArray>("move"); // empty: nothing may start the axis
    QTest::addColumn<QString>("status");  // the status the press leaves; empty: not looked at
    QTest::addColumn<QString>("refusal"); // part of the step's refusal; empty: none

    const int jog = IDC_RADIO_CONTINUOUS;
    const int step = IDC_RADIO_STEP;
    const int up = IDC_BUTTON_PLUS;
    const int down = IDC_BUTTON_MINUS;
    const QVariant lower(kLower);
    const QVariant upper(kUpper);
    const QVariant none;
    QTest::newRow("jog up under the limit")
        << jog << up << 1000 << lower << upper << "" << QByteArray("XP4000L100R200F2000UG") << ""
        << "";
    QTest::newRow("jog down under the limit")
        << jog << down << 1000 << lower << upper << "" << QByteArray("XP3000L100R200F2000DG") << ""
        << "";
    QTest::newRow("jog up one pulse short")
        << jog << up << kUpper - 1 << lower << upper << "" << QByteArray("XP1L100R200F2000UG") << ""
        << "";
    QTest::newRow("jog up at the limit") << jog << up << kUpper << lower << upper << "" << QByteArray()
                                         << KorvoText::kAtUpperSoftLimit << "";
    QTest::newRow("jog up past the limit")
        << jog << up << kUpper + 700 << lower << upper << "" << QByteArray() << KorvoText::kAtUpperSoftLimit << "";
    QTest::newRow("jog down at the limit")
        << jog << down << kLower << lower << upper << "" << QByteArray() << KorvoText::kAtLowerSoftLimit << "";
    QTest::newRow("jog down past the limit")
        << jog << down << kLower - 1 << lower << upper << "" << QByteArray() << KorvoText::kAtLowerSoftLimit << "";
    QTest::newRow("jog back from past the upper limit")
        << jog << down << kUpper + 700 << lower << upper << "" << QByteArray("XP7700L100R200F2000DG") << ""
        << "";
    QTest::newRow("jog up with a lower limit only")
        << jog << up << 0 << lower << none << "" << QByteArray("XP9999999L100R200F2000UG") << ""
        << "";
    QTest::newRow("jog to a limit beyond the longest move")
        << jog << up << -9000000 << lower << QVariant(2000000) << "" << QByteArray("XP9999999L100R200F2000UG") << ""
        << "";
    QTest::newRow("step up to the limit")
        << step << up << 1000 << lower << upper << "4000" << QByteArray("XP4000L100R200F2000UG") << ""
        << "";
    QTest::newRow("step up past the limit") << step << up << 1000 << lower << upper << "4001" << QByteArray() << ""
                                            << "would end at 5001, past the upper soft limit 5000";
    QTest::newRow("step down past the limit") << step << down << 1000 << lower << upper << "3001" << QByteArray() << ""
                                              << "would end at -2001, past the lower soft limit -2000";
    QTest::newRow("step up from past the limit")
        << step << up << kUpper + 1 << lower << upper << "0" << QByteArray() << ""
        << "The axis stands at or past it";
    QTest::newRow("step back from past the limit")
        << step << down << kUpper + 700 << lower << upper << "100" << QByteArray("XP100L100R200F2000DG") << ""
        << "";
    QTest::newRow("origin return past the limit")
        << int(IDC_RADIO_ORIGIN) << up << kUpper + 700 << lower << upper << "" << QByteArray("XO") << ""
        << "";
}

// Each move against the limits as the line carries it. A jog is sent as a move of exactly the
// pulses left to the limit ahead; at or past it, the press sends nothing (not even the release's
// stop) and the status says why. A step that would pass the limit is refused with the limit
// named and the pulse count selected for correction.
void TestSoftLimits::movesAgainstLimits()
{
    QFETCH(int, mode);
    QFETCH(int, button);
    QFETCH(int, start);
    QFETCH(QVariant, lower);
    QFETCH(QVariant, upper);
    QFETCH(QString, pulse);
    QFETCH(QByteArray, move);
    QFETCH(QString, status);
    QFETCH(QString, refusal);

    LimitedConsole limited;
    QVERIFY(limited.Start(Limit(lower), Limit(upper)));
    ConsoleHarness& h = limited.h;
    CKorvoRS232CControlDlg& console = h.Console();
    QCOMPARE(console.SelectedAxisSettings().lowerLimit, Limit(lower));
    QCOMPARE(console.SelectedAxisSettings().upperLimit, Limit(upper));
    h.Sim().SetPosition(0, start);
    h.Click(mode);
    if (!pulse.isEmpty())
        h.Type(IDC_EDIT_PULSE, pulse);
    h.ClearLine();

    h.PressJog(button);
    if (!status.isEmpty())
        QCOMPARE(h.Status(), status);
    if (mode == IDC_RADIO_CONTINUOUS && !move.isEmpty())
        QTRY_VERIFY(Line(h).IndexOf(move) >= 0);
    h.ReleaseJog(button);
    QCoreApplication::processEvents();
    if (!move.isEmpty() && mode != IDC_RADIO_CONTINUOUS)
        QTRY_VERIFY_WITH_TIMEOUT(Line(h).IndexOf(move) >= 0 && NotUnlocked(h).isEmpty(), 20000);
    QTRY_VERIFY(!console.IsTimerRunning(console.TimerId()));

    const LineReading line = Line(h);
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QCOMPARE(Moves(line), move.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{move});
    // A move starts from the position read just before it, the only exchange in front of it; the
    // origin return needs no position.
    if (mode == IDC_RADIO_ORIGIN)
        QCOMPARE(line.exchanges.first().command, QByteArray("XL100R200F2000"));
    else
        QVERIFY2(line.exchanges.first().IsPositionQuery('X'), qPrintable(commands));
    if (move.isEmpty() && refusal.isEmpty())
        QCOMPARE(line.Commands(), QStringList{QStringLiteral("?X")});
    if (!status.isEmpty())
        QCOMPARE(h.Status(), status);

    const QStringList reports = h.TakeReports();
    if (refusal.isEmpty()) {
        QCOMPARE(reports, QStringList());
        return;
    }
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().contains(refusal), qPrintable(reports.first()));
    QVERIFY2(reports.first().contains(QStringLiteral("nothing was sent")), qPrintable(reports.first()));
    auto* pulseField = qobject_cast<QLineEdit*>(h.Control(IDC_EDIT_PULSE));
    QCOMPARE(console.focusWidget(), pulseField);
    QCOMPARE(pulseField->selectedText(), pulse);
    QCOMPARE(NotUnlocked(h), QList<int>());
}

void TestSoftLimits::positionNotCurrent_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("unplug"); // else the controller stops answering queries
    QTest::newRow("jog, no reply") << int(IDC_RADIO_CONTINUOUS) << false;
    QTest::newRow("jog, line lost") << int(IDC_RADIO_CONTINUOUS) << true;
    QTest::newRow("step, no reply") << int(IDC_RADIO_STEP) << false;
    QTest::newRow("step, line lost") << int(IDC_RADIO_STEP) << true;
}

// With limits set, no move goes out from a position that cannot be read now: the status says so.
void TestSoftLimits::positionNotCurrent()
{
    QFETCH(int, mode);
    QFETCH(bool, unplug);

    LimitedConsole limited;
    QVERIFY(limited.Start(kLower, kUpper));
    ConsoleHarness& h = limited.h;
    CKorvoRS232CControlDlg& console = h.Console();
    h.Click(mode);
    h.ClearLine();
    if (unplug) {
        h.Sim().Faults().Unplug();
        QTRY_VERIFY(console.Comm().GetLineState() == CommLineState::Lost);
    } else {
        h.Sim().Faults().SetNoReply(true);
    }

    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QCoreApplication::processEvents();
    QTRY_VERIFY(!console.IsTimerRunning(console.TimerId()));

    QCOMPARE(h.Status(), KorvoText::kPositionNotCurrent);
    QVERIFY(!console.Position().IsCurrent());
    const LineReading line = Line(h);
    QCOMPARE(Moves(line), QList<QByteArray>());
    QCOMPARE(line.Commands(), unplug ? QStringList() : QStringList{QStringLiteral("?X")});
    QCOMPARE(h.TakeReports(), QStringList());
}

// Held past the limit's distance, the jog ends where the controller ran out of pulses: at the
// limit, with the console doing nothing to stop it there.
void TestSoftLimits::controllerStopsTheJogAtTheLimit()
{
    LimitedConsole limited;
    QVERIFY(limited.Start(kLower, 1200));
    ConsoleHarness& h = limited.h;
    h.Sim().SetPosition(0, 1000);
    h.ClearLine();

    h.PressJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY(Line(h).IndexOf("XP200L100R200F2000UG") >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(!h.Sim().IsMoving(0) && h.Position() == QStringLiteral("1200"), 20000);
    QCOMPARE(h.Sim().Position(0), qint64(1200));
    QCOMPARE(Line(h).Count("E"), 0);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY(!h.Console().IsTimerRunning(h.Console().TimerId()));
    QCOMPARE(h.Sim().Position(0), qint64(1200));
}

// The counter set from 1000 to 0 moves both limits 1000 down, in the console and in the file, and
// the Input position dialog says so before OK; the next jog is bounded by the moved limit.
void TestSoftLimits::positionSettingMovesTheLimits()
{
    LimitedConsole limited;
    QVERIFY(limited.Start(kLower, kUpper));
    ConsoleHarness& h = limited.h;
    CKorvoRS232CControlDlg& console = h.Console();
    h.Sim().SetPosition(0, 1000);
    h.ClearLine();

    QString note;
    QString offered;
    ModalAnswer answer([&](CDialog& dialog) {
        note = dialog.accessibleDescription();
        auto* field = dialog.GetDlgItemAs<QLineEdit>(IDC_EDIT_INPUT_POSITION);
        offered = field->text();
        field->setText(QStringLiteral("0"));
        QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton);
    });
    h.Click(IDC_BUTTON_POSITION_SETTING);
    QVERIFY(answer.Answered());
    QCOMPARE(offered, QStringLiteral("1000"));
    QVERIFY2(note.contains(QStringLiteral("move with the position")) && note.contains(QStringLiteral("1000")),
             qPrintable(note));
    QTRY_COMPARE(Line(h).Commands(), (QStringList{QStringLiteral("?X"), QStringLiteral("XS0")}));
    QTRY_COMPARE(h.Sim().Position(0), qint64(0));

    QCOMPARE(console.SelectedAxisSettings().lowerLimit, std::optional<int>(kLower - 1000));
    QCOMPARE(console.SelectedAxisSettings().upperLimit, std::optional<int>(kUpper - 1000));
    const QJsonObject inFile = AxisInFile(limited.settings, limited.link, QStringLiteral("X"));
    QCOMPARE(inFile.value(AxisSettingsNames::kLowerSoftLimit).toInt(), kLower - 1000);
    QCOMPARE(inFile.value(AxisSettingsNames::kUpperSoftLimit).toInt(), kUpper - 1000);

    h.ClearLine();
    h.PressJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY(Line(h).IndexOf("XP4000L100R200F2000UG") >= 0);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY(!console.IsTimerRunning(console.TimerId()));
}

QTEST_MAIN(TestSoftLimits)
#include "tst_softlimits.moc"
