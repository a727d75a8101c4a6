// Continuous jogging through the real window against the simulated controller: the move command
// at the press, the refresh ticks while the button is held, the stop at the release, STOP while
// idle, a failing link, and a drive mode changed while the button is held.

#include "tests/motion/MotionFixture.h"

#include "framework/DataExchange.h"

#include <QTimer>
#include <QtTest>

namespace {
const QString kTransmissionError = QStringLiteral("Commport character string transmission error");
}

class TestMotionJog : public QObject
{
    Q_OBJECT

private slots:
    void continuousJog_data();
    void continuousJog();
    void invalidFieldAtPress_data();
    void invalidFieldAtPress();
    void linkDownDuringJog();
    void stopWhileIdle();
    void driveModeChangedBetweenPressAndRelease();
};

void TestMotionJog::continuousJog_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("plus") << int(IDC_BUTTON_PLUS) << QByteArray("XP9999999L100R200F2000UG");
    QTest::newRow("minus") << int(IDC_BUTTON_MINUS) << QByteArray("XP9999999L100R200F2000DG");
}

// The press sends the move and starts the jog's refresh; the release stops the axis, pauses,
// polls until it stands, reads the position once and stops the refresh.
void TestMotionJog::continuousJog()
{
    QFETCH(int, button);
    QFETCH(QByteArray, command);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();

    h.PressJog(button);
    QVERIFY(console.IsTimerRunning(console.TimerId()));
    // The period asked for is exact; the line's own timing is only checked loosely below.
    QCOMPARE(console.TimerPeriod(console.TimerId()), KorvoRefresh::kJogPeriod);
    QTRY_VERIFY_WITH_TIMEOUT(Line(h).Count("?X") >= 8, 20000);
    QCOMPARE(console.TimerPeriod(console.TimerId()), KorvoRefresh::kJogPeriod);

    // Between ticks the form shows what the last one read, and nothing is locked.
    const LineReading held = Line(h);
    QVERIFY(held.exchanges.last().IsPositionQuery('X'));
    QCOMPARE(h.Status(), QStringLiteral("On moving"));
    QCOMPARE(h.Position(), QString::number(held.exchanges.last().PositionValue()));
    QCOMPARE(NotUnlocked(h), QList<int>());

    h.ReleaseJog(button);
    QTRY_VERIFY(!console.IsTimerRunning(console.TimerId()));

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const QVector<Exchange>& x = line.exchanges;
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QCOMPARE(x.first().command, command);
    const int stop = line.IndexOf("E");
    QVERIFY2(stop > 0, qPrintable(commands));

    QVector<int> ticks;
    for (int i = 1; i < stop; i += 2) {
        QVERIFY2(i + 1 < stop && x[i].IsStatusQuery('X') && x[i + 1].IsPositionQuery('X'), qPrintable(commands));
        ticks << i;
    }
    QVERIFY(ticks.size() >= 8);
    const double first = GapMs(x.first(), x[ticks.first()]);
    QVERIFY2(first >= EarliestTickMs(KorvoRefresh::kJogPeriod), qPrintable(QString::number(first)));
    const double period = MeanPeriodMs(x, ticks);
    QVERIFY2(MeanTickPeriodFits(period, KorvoRefresh::kJogPeriod), qPrintable(QString::number(period)));

    const StopReading stopped = ReadStop(x, stop, 'X');
    QVERIFY2(stopped.end == x.size(), qPrintable(commands));
    const double settle = GapMs(x[stop], x[stop + 1]);
    QVERIFY2(settle >= ShortestStopSettleMs(), qPrintable(QString::number(settle)));
    QCOMPARE(h.Status(), StatusText(x[x.size() - 2].StatusByte()));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QString::number(x.last().PositionValue()));
    QCOMPARE(x.last().PositionValue(), h.Sim().Position(0));
    QVERIFY(qAbs(h.Sim().Position(0)) > 100);
    QVERIFY(!h.Sim().IsMoving(0));
}

void TestMotionJog::invalidFieldAtPress_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("driving speed 0") << int(IDC_EDIT_DRIVING_SPEED) << QStringLiteral("0")
                                     << IntegerRangeMessage(1, 16000);
    QTest::newRow("initial speed not a number")
        << int(IDC_EDIT_INITIAL_SPEED) << QStringLiteral("1x") << IntegerRequiredMessage();
}

// The press reports the field and sends nothing; the release does not validate and stops all the
// same, which here is one stop command, one status query and one position read.
void TestMotionJog::invalidFieldAtPress()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, message);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Sim().SetPosition(0, 321);
    h.Type(field, text);
    h.ClearLine();

    h.PressJog(IDC_BUTTON_PLUS);
    QCOMPARE(h.TakeReports(), QStringList{message});
    QCOMPARE(h.Sent(), QString());
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_COMPARE(h.Sent(), QStringLiteral("E\r%X\r?X\r"));

    QVERIFY(h.Reports().isEmpty());
    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY(GapMs(line.exchanges[0], line.exchanges[1]) >= ShortestStopSettleMs());
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QStringLiteral("321"));
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
}

// A reply lost while the button is held clears the link: from then on every tick fails at once,
// showing the transmission error and the last position read, no longer current, without writing
// a byte, and so does the release.
void TestMotionJog::linkDownDuringJog()
{
    // Declared before the harness: the console uses it until it is destroyed.
    HastenedClock clock;
    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    console.UseClock(&clock);
    h.ClearLine();

    h.PressJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(Line(h).Count("?X") >= 2, 10000);
    clock.Hasten();
    h.Sim().Faults().SetNoReply(true);

    QTRY_COMPARE_WITH_TIMEOUT(h.Status(), kTransmissionError, 10000);
    // The field keeps the position read last, no longer current.
    QVERIFY(console.Position().position && !console.Position().IsCurrent());
    const QString lastRead = QString::number(*console.Position().position);
    QCOMPARE(h.Position(), lastRead);
    QVERIFY(h.PositionStanding().startsWith(
        QStringLiteral("Not current since hh:mm:ss: a reply of the controller did not come")));
    QVERIFY(!console.IsLinkOk());
    const QString sentWhenLost = h.Sent();
    QVERIFY2(sentWhenLost.endsWith(QStringLiteral("%X\r")), qPrintable(sentWhenLost));

    // Wipe the form and let the next ticks write it again.
    for (int tick = 0; tick < 2; ++tick) {
        console.SetDlgItemText(IDC_EDIT_STATUS, QString());
        console.SetDlgItemText(IDC_EDIT_POSITION, QStringLiteral("-1"));
        QTRY_COMPARE_WITH_TIMEOUT(h.Status(), kTransmissionError, 5000);
        QCOMPARE(h.Position(), lastRead);
    }
    QVERIFY(console.IsTimerRunning(console.TimerId()));

    console.SetDlgItemText(IDC_EDIT_STATUS, QString());
    console.SetDlgItemText(IDC_EDIT_POSITION, QStringLiteral("-1"));
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY(!console.IsTimerRunning(console.TimerId()));
    // The stop never reached the controller, and the axis the jog started may run on: the
    // operator is sent to the machine.
    QCOMPARE(h.Status(), QStringLiteral("The stop is not confirmed: stop the axis at the machine"));
    QCOMPARE(h.Position(), lastRead);
    QCOMPARE(h.Sent(), sentWhenLost);
    QVERIFY(h.Sim().IsMoving(0));

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line, true);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const Exchange& lost = line.exchanges.last();
    QVERIFY(lost.IsStatusQuery('X') && lost.closed && lost.reply.isEmpty());
    QCOMPARE(line.exchanges.first().command, QByteArray("XP9999999L100R200F2000UG"));
    QVERIFY(line.exchanges[line.exchanges.size() - 2].IsPositionQuery('X'));
}

void TestMotionJog::stopWhileIdle()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Sim().SetPosition(0, -42);
    h.ClearLine();

    h.Click(IDC_BUTTON_STOP);

    QCOMPARE(h.Sent(), QStringLiteral("E\r%X\r?X\r"));
    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY(GapMs(line.exchanges[0], line.exchanges[1]) >= ShortestStopSettleMs());
    QCOMPARE(line.exchanges[1].StatusByte(), quint8(0));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QStringLiteral("-42"));
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    QCOMPARE(NotUnlocked(h), QList<int>());
}

// The release follows the drive mode at release time: after a continuous press, a release in step
// movement sends the step move without stopping the jog, and its wait takes over the running
// jog's refresh timer at the period of a move awaited. The jog goes on, so STOP ends the wait.
void TestMotionJog::driveModeChangedBetweenPressAndRelease()
{
    SimEndpointConfig config = ConsoleHarness::FastLine();
    // Should STOP never come, the limit switch ends the jog.
    config.model.axis[0].cwLimit = 40000;
    ConsoleHarness h(config);
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    const QByteArray step("XP100L100R200F2000UG");

    h.PressJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(Line(h).Count("?X") >= 2, 10000);
    QVERIFY(h.Enabled(IDC_RADIO_STEP));

    QVector<FormSnapshot> inside;
    bool stopClicked = false;
    QTimer observer;
    observer.setInterval(5);
    QObject::connect(&observer, &QTimer::timeout, &observer, [&] {
        const LineReading line = Line(h);
        if (stopClicked || !AwaitingMove(line, step))
            return;
        inside << TakeSnapshot(h, line);
        if (ReadWait(line.exchanges, line.IndexOf(step) + 1, 'X').refreshes.size() >= 5) {
            stopClicked = true;
            h.Click(IDC_BUTTON_STOP);
        }
    });
    observer.start();

    // The drive mode changes while the button is still held. A click on a drive-mode button would
    // take the focus and with it the hold, which stops the jog; changed without a click, the mode
    // leaves the hold as it is, and the release comes in step movement.
    console.CheckRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN, IDC_RADIO_STEP);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(stopClicked && !console.IsTimerRunning(console.TimerId()), 20000);
    observer.stop();

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const QVector<Exchange>& x = line.exchanges;
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QCOMPARE(x.first().command, QByteArray("XP9999999L100R200F2000UG"));
    const int s = line.IndexOf(step);
    QVERIFY2(s > 0, qPrintable(commands));
    for (int i = 1; i < s; i += 2)
        QVERIFY2(i + 1 < s && x[i].IsStatusQuery('X') && x[i + 1].IsPositionQuery('X'), qPrintable(commands));

    const WaitReading wait = ReadWait(x, s + 1, 'X');
    QVERIFY2(!wait.ended && wait.end < x.size() && x[wait.end].command == "E", qPrintable(commands));
    QCOMPARE(line.IndexOf("E"), wait.end);
    QVERIFY(wait.refreshes.size() >= 5);
    const double first = GapMs(x[s], x[wait.refreshes.first()]);
    QVERIFY2(first >= EarliestTickMs(KorvoRefresh::kMovePeriod), qPrintable(QString::number(first)));
    const double period = MeanPeriodMs(x, wait.refreshes);
    QVERIFY2(MeanTickPeriodFits(period, KorvoRefresh::kMovePeriod), qPrintable(QString::number(period)));

    QVERIFY(!inside.isEmpty());
    for (const FormSnapshot& snapshot : inside) {
        QCOMPARE(snapshot.lockedButEnabled, QList<int>());
        QCOMPARE(snapshot.usableButDisabled, QList<int>());
        QVERIFY(snapshot.timerRunning);
        QCOMPARE(snapshot.timerPeriod, KorvoRefresh::kMovePeriod);
    }

    const StopReading stop = ReadStop(x, wait.end, 'X');
    QVERIFY2(stop.end > 0, qPrintable(commands));
    const WaitReading rest = ReadWait(x, stop.end, 'X');
    QVERIFY2(rest.ended && rest.polls.size() == 1 && rest.refreshes.size() <= 1 && rest.end == x.size(),
             qPrintable(commands));
    QCOMPARE(NotUnlocked(h), QList<int>());
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QString::number(h.Sim().Position(0)));
    QVERIFY(!h.Sim().IsMoving(0));
}

QTEST_MAIN(TestMotionJog)
#include "tst_motion_jog.moc"
