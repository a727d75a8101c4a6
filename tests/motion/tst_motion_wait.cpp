// Step moves and origin returns through the real window against the simulated controller: the
// commands of the release, the wait for the end of the move with its polls and refresh ticks, the
// locked form, and what can happen inside the wait: a limit, a failing line, STOP, another axis,
// a release queued before the lock.

#include "tests/console/ScaledSecondClock.h"
#include "tests/motion/MotionFixture.h"

#include "framework/DataExchange.h"
#include "framework/Messages.h"
#include "sim/KorvoModel.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

const QString kCommunicationError = QStringLiteral("Commport communication error");

// Runs `check` every few milliseconds from the event loop; while a move is awaited, that is from
// inside the wait, between two of its polls.
class Observer
{
public:
    explicit Observer(std::function<void()> check)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(check));
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }

private:
    QTimer m_timer;
};

double MedianPollGapMs(const QVector<Exchange>& x, const QVector<int>& polls)
{
    QVector<double> gaps;
    for (int k = 1; k < polls.size(); ++k) {
        if (polls[k] == polls[k - 1] + 1)
            gaps << GapMs(x[polls[k - 1]], x[polls[k]]);
    }
    if (gaps.isEmpty())
        return 0.0;
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

// Types a step move of `pulses` into the form and starts it with ">>>"; `act` runs once from inside
// its wait, on the first pass of the observer that finds the move awaited and `due` true of the
// wait read off the line so far. Returns the move's command once `act` has run and the wait is
// over with the form unlocked, or nothing should that take more than 20 s.
QByteArray ActInsideStepWait(ConsoleHarness& h, int pulses, const std::function<bool(const WaitReading&)>& due,
                             const std::function<void(const LineReading&)>& act)
{
    h.Click(IDC_RADIO_STEP);
    h.Type(IDC_EDIT_PULSE, QString::number(pulses));
    h.ClearLine();
    const QByteArray command = "XP" + QByteArray::number(pulses) + "L100R200F2000UG";

    bool acted = false;
    Observer observer([&] {
        const LineReading line = Line(h);
        if (acted || !AwaitingMove(line, command) || !due(ReadWait(line.exchanges, 1, 'X')))
            return;
        acted = true;
        act(line);
    });
    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    CKorvoRS232CControlDlg& console = h.Console();
    const bool over = QTest::qWaitFor(
        [&] { return acted && !console.IsTimerRunning(console.TimerId()) && h.Enabled(IDC_BUTTON_PLUS); }, 20000);
    return over ? command : QByteArray();
}

bool NotesContain(ConsoleHarness& h, const QString& text)
{
    const QVector<TraceNote> notes = h.Sim().Trace().Notes();
    return std::any_of(notes.begin(), notes.end(), [&](const TraceNote& n) { return n.text.contains(text); });
}

} // namespace

class TestMotionWait : public QObject
{
    Q_OBJECT

private slots:
    void stepMove_data();
    void stepMove();
    void invalidFieldInStepOrOrigin_data();
    void invalidFieldInStepOrOrigin();
    void limitDuringStep_data();
    void limitDuringStep();
    void originReturn_data();
    void originReturn();
    void originReturnAfterFailedProfile();
    void failedExchangeInWait_data();
    void failedExchangeInWait();
    void stopDuringStep();
    void axisChosenDuringWait();
    void portChosenDuringWait_data();
    void portChosenDuringWait();
    void stopAfterARefusedCommandStopsTheAxis();
    void releaseQueuedBeforeLock();
};

void TestMotionWait::stepMove_data()
{
    QTest::addColumn<QString>("pulses"); // empty: the default field
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<qint64>("target");
    QTest::newRow("default fields, minus")
        << QString() << int(IDC_BUTTON_MINUS) << QByteArray("XP100L100R200F2000DG") << qint64(-100);
    QTest::newRow("default fields, plus")
        << QString() << int(IDC_BUTTON_PLUS) << QByteArray("XP100L100R200F2000UG") << qint64(100);
    QTest::newRow("4000 pulses, minus") << QStringLiteral("4000") << int(IDC_BUTTON_MINUS)
                                        << QByteArray("XP4000L100R200F2000DG") << qint64(-4000);
}

// The press only validates; the release sends the step move, locks the form but STOP, polls the
// status back to back with a refresh at every period, and at the end unlocks and refreshes once more.
void TestMotionWait::stepMove()
{
    QFETCH(QString, pulses);
    QFETCH(int, button);
    QFETCH(QByteArray, command);
    QFETCH(qint64, target);
    // The ticks the move's duration holds at the default profile, two of them spared for a slow
    // machine.
    const int minRefreshes =
        std::max(0, int(KorvoModel::MoveDuration(std::abs(target), SimSpeedProfile{}) / KorvoRefresh::kMovePeriod) - 2);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Click(IDC_RADIO_STEP);
    if (!pulses.isEmpty())
        h.Type(IDC_EDIT_PULSE, pulses);
    h.ClearLine();

    h.PressJog(button);
    QCOMPARE(h.Sent(), QString());
    QCOMPARE(NotUnlocked(h), QList<int>());
    QVERIFY(!console.IsTimerRunning(console.TimerId()));

    QVector<FormSnapshot> inside;
    Observer observer([&] {
        const LineReading line = Line(h);
        if (AwaitingMove(line, command))
            inside << TakeSnapshot(h, line);
    });
    h.ReleaseJog(button);
    QTRY_VERIFY_WITH_TIMEOUT(h.Sent().contains(QString::fromLatin1(command)) && h.Enabled(button), 20000);
    observer.Stop();

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const QVector<Exchange>& x = line.exchanges;
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QCOMPARE(x.first().command, command);

    const WaitReading wait = ReadWait(x, 1, 'X');
    QVERIFY2(wait.ended && wait.end == x.size(), qPrintable(commands));
    QVERIFY2(wait.polls.size() >= 5, qPrintable(commands));
    const double pollGap = MedianPollGapMs(x, wait.polls);
    QVERIFY2(pollGap < 50, qPrintable(QString::number(pollGap)));
    QVERIFY2(wait.refreshes.size() >= minRefreshes, qPrintable(commands));
    if (!wait.refreshes.isEmpty()) {
        const double first = GapMs(x.first(), x[wait.refreshes.first()]);
        QVERIFY2(first >= EarliestTickMs(KorvoRefresh::kMovePeriod), qPrintable(QString::number(first)));
    }
    if (wait.refreshes.size() >= 3) {
        const double period = MeanPeriodMs(x, wait.refreshes);
        QVERIFY2(MeanTickPeriodFits(period, KorvoRefresh::kMovePeriod), qPrintable(QString::number(period)));
    }

    // Inside the wait: locked but STOP and the lists, the timer running, and on the form what the
    // last refresh read (before the first one, what the form showed before the move).
    QVERIFY(!inside.isEmpty());
    bool sawRefresh = false;
    for (const FormSnapshot& s : inside) {
        QCOMPARE(s.lockedButEnabled, QList<int>());
        QCOMPARE(s.usableButDisabled, QList<int>());
        QVERIFY(s.timerRunning);
        QCOMPARE(s.timerPeriod, KorvoRefresh::kMovePeriod);
        QString status = QStringLiteral("Stop");
        QString position = QStringLiteral("0");
        for (int r : wait.refreshes) {
            if (r + 1 < s.exchanges) {
                status = StatusText(x[r].StatusByte());
                position = QString::number(x[r + 1].PositionValue());
                sawRefresh = true;
            }
        }
        QCOMPARE(s.status, status);
        QCOMPARE(s.position, position);
    }
    if (minRefreshes > 0)
        QVERIFY(sawRefresh);

    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    QCOMPARE(NotUnlocked(h), QList<int>());
    QCOMPARE(x[x.size() - 2].StatusByte(), quint8(0));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(x.last().PositionValue(), target);
    QCOMPARE(h.Position(), QString::number(target));
    QCOMPARE(h.Sim().Position(0), target);
}

void TestMotionWait::invalidFieldInStepOrOrigin_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("step movement") << int(IDC_RADIO_STEP);
    QTest::newRow("origin return") << int(IDC_RADIO_ORIGIN);
}

// The press reports the field and puts the focus on it, which takes the hold from the button:
// the hold is cancelled, the release that follows does nothing, and nothing is sent or locked.
void TestMotionWait::invalidFieldInStepOrOrigin()
{
    QFETCH(int, mode);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Click(mode);
    h.Type(IDC_EDIT_DRIVING_SPEED, QStringLiteral("0"));
    h.ClearLine();

    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);

    const QString message = IntegerRangeMessage(1, 16000);
    QTRY_COMPARE(h.Reports().size(), 1);
    QCoreApplication::sendPostedEvents(&console, CMessageEvent::EventType());
    QCOMPARE(h.TakeReports(), QStringList{message});
    QCOMPARE(h.Sent(), QString());
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    QCOMPARE(NotUnlocked(h), QList<int>());
}

void TestMotionWait::limitDuringStep_data()
{
    QTest::addColumn<qint64>("cwLimit");
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("movingByte");
    QTest::addColumn<qint64>("stopsAt");
    QTest::newRow("running into the CW limit")
        << qint64(50) << int(IDC_BUTTON_PLUS) << QByteArray("XP100L100R200F2000UG") << 0x80 << qint64(50);
    QTest::newRow("moving beyond the CW limit")
        << qint64(-1000) << int(IDC_BUTTON_MINUS) << QByteArray("XP100L100R200F2000DG") << 0x90 << qint64(-100);
}

// The wait looks at the moving bit alone: moving with the CW limit bit (0x90) goes on polling, and
// the first poll without it ends the wait, here with the limit bit still set (0x10).
void TestMotionWait::limitDuringStep()
{
    QFETCH(qint64, cwLimit);
    QFETCH(int, button);
    QFETCH(QByteArray, command);
    QFETCH(int, movingByte);
    QFETCH(qint64, stopsAt);

    SimEndpointConfig config = ConsoleHarness::FastLine();
    config.model.axis[0].cwLimit = cwLimit;
    ConsoleHarness h(config);
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Click(IDC_RADIO_STEP);
    h.ClearLine();

    h.PressJog(button);
    h.ReleaseJog(button);
    QTRY_VERIFY_WITH_TIMEOUT(h.Sent().contains(QString::fromLatin1(command)) && h.Enabled(button), 20000);

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const QVector<Exchange>& x = line.exchanges;
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QCOMPARE(x.first().command, command);
    const WaitReading wait = ReadWait(x, 1, 'X');
    QVERIFY2(wait.ended && wait.end == x.size() && wait.polls.size() >= 2, qPrintable(commands));
    for (int k = 0; k + 1 < wait.polls.size(); ++k)
        QCOMPARE(x[wait.polls[k]].StatusByte(), quint8(movingByte));
    QCOMPARE(x[wait.polls.last()].StatusByte(), quint8(0x10));
    QCOMPARE(x[x.size() - 2].StatusByte(), quint8(0x10));

    QCOMPARE(h.Status(), QStringLiteral("CW limit detection"));
    QCOMPARE(h.Position(), QString::number(stopsAt));
    QCOMPARE(h.Sim().Position(0), stopsAt);
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    QCOMPARE(NotUnlocked(h), QList<int>());
}

void TestMotionWait::originReturn_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("plus button") << int(IDC_BUTTON_PLUS);
    QTest::newRow("minus button") << int(IDC_BUTTON_MINUS);
}

// Both buttons send the speed profile and the origin return, then await the move, which ends on
// the origin sensor with the counter at 0.
void TestMotionWait::originReturn()
{
    QFETCH(int, button);

    SimEndpointConfig config = ConsoleHarness::FastLine();
    config.model.axis[0].originSensor = -600;
    ConsoleHarness h(config);
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Sim().SetPosition(0, 250);
    h.Click(IDC_RADIO_ORIGIN);
    h.ClearLine();

    h.PressJog(button);
    QCOMPARE(h.Sent(), QString());
    QCOMPARE(NotUnlocked(h), QList<int>());

    QVector<FormSnapshot> inside;
    Observer observer([&] {
        const LineReading line = Line(h);
        if (AwaitingMove(line, "XO"))
            inside << TakeSnapshot(h, line);
    });
    h.ReleaseJog(button);
    QTRY_VERIFY_WITH_TIMEOUT(h.Sent().contains(QStringLiteral("XO\r")) && h.Enabled(button), 20000);
    observer.Stop();

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const QVector<Exchange>& x = line.exchanges;
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QVERIFY2(x.size() > 2, qPrintable(commands));
    QCOMPARE(x[0].command, QByteArray("XL100R200F2000"));
    QCOMPARE(x[1].command, QByteArray("XO"));
    const WaitReading wait = ReadWait(x, 2, 'X');
    QVERIFY2(wait.ended && wait.end == x.size() && wait.polls.size() >= 2, qPrintable(commands));
    QCOMPARE(x[wait.polls.last()].StatusByte(), quint8(0x40));

    QVERIFY(!inside.isEmpty());
    for (const FormSnapshot& s : inside) {
        QCOMPARE(s.lockedButEnabled, QList<int>());
        QCOMPARE(s.usableButDisabled, QList<int>());
        QVERIFY(s.timerRunning);
        QCOMPARE(s.timerPeriod, KorvoRefresh::kMovePeriod);
    }
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    QCOMPARE(NotUnlocked(h), QList<int>());
    QCOMPARE(h.Status(), QStringLiteral("Origin position"));
    QCOMPARE(h.Position(), QStringLiteral("0"));
    QCOMPARE(h.Sim().Position(0), qint64(0));
}

// The origin return command follows even when the speed profile failed. The profile's first
// character draws a late wrong answer; a watcher clears the fault as soon as the controller has
// taken that character, so everything after it is answered properly.
void TestMotionWait::originReturnAfterFailedProfile()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    h.Click(IDC_RADIO_ORIGIN);
    h.ClearLine();

    SimFaultSettings faults;
    faults.wrongAck = QByteArray("?\r");
    faults.ackDelay = std::chrono::milliseconds(500);
    h.Sim().Faults().Set(faults);
    std::atomic<bool> quit{false};
    std::thread watcher([&] {
        while (!quit) {
            if (!h.Sim().Trace().HostBytes().isEmpty()) {
                h.Sim().Faults().ClearAll();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto stopWatcher = qScopeGuard([&] {
        quit = true;
        watcher.join();
    });

    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(h.Enabled(IDC_BUTTON_PLUS) && h.Sent().endsWith(QStringLiteral("?X\r")), 20000);

    // The profile broke off after its first character. The axis selection that cleans the line
    // turned the character the controller took into an unknown command, so the origin return
    // went out whole and was carried out at the profile the controller had.
    const QString sent = h.Sent();
    // The wait's polls and refresh ticks can number ten thousand on an unpaced line: more than a
    // regular expression with a repeated group takes, so the middle is read token by token.
    const QString prefix = QStringLiteral("XX\rXO\r");
    const QString suffix = QStringLiteral("%X\r?X\r");
    QString polls = sent.mid(prefix.size(), sent.size() - prefix.size() - suffix.size());
    polls.remove(QStringLiteral("%X\r")).remove(QStringLiteral("?X\r"));
    QVERIFY2(sent.startsWith(prefix) && sent.endsWith(suffix) && sent.size() > prefix.size() + suffix.size()
                 && polls.isEmpty(),
             qPrintable(QString(sent.left(40) + QStringLiteral(" ... ") + sent.right(40))
                            .replace(QLatin1Char('\r'), QLatin1String("\\r"))));
    const LineReading line = Line(h);
    QVERIFY2(line.breaks.isEmpty(), qPrintable(line.breaks.join(QLatin1Char('\n'))));
    QCOMPARE(line.exchanges.first().acks, QByteArray("?\r>\r"));
    LineReading afterProfile;
    afterProfile.exchanges = line.exchanges.mid(1);
    const QString problems = LockStepProblems(afterProfile);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY(NotesContain(h, QStringLiteral("\"XX\"")));
    QCOMPARE(h.Status(), QStringLiteral("Origin position"));
    QCOMPARE(h.Position(), QStringLiteral("0"));
    QCOMPARE(NotUnlocked(h), QList<int>());
}

void TestMotionWait::failedExchangeInWait_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("reply missing") << false;
    QTest::newRow("silence") << true;
}

// Right after the first refresh the line fails; the wait's next poll fails with it and ends the
// wait at once: communication error, form unlocked, timer stopped, the position of that refresh
// kept.
void TestMotionWait::failedExchangeInWait()
{
    QFETCH(bool, silent);

    // Declared before the harness: the console uses it until it is destroyed.
    HastenedClock clock;
    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    console.UseClock(&clock);

    int exchangesAtFault = 0;
    QString shownAtFault;
    const QByteArray command = ActInsideStepWait(
        h, 20000, [](const WaitReading& wait) { return !wait.refreshes.isEmpty(); },
        [&](const LineReading& line) {
            // The observer runs every few milliseconds, so this is right after the first refresh:
            // the next tick is a whole period away, and the next exchange is the wait's own poll.
            exchangesAtFault = int(line.exchanges.size());
            shownAtFault = h.Position();
            clock.Hasten();
            if (silent)
                h.Sim().Faults().SetSilent(true);
            else
                h.Sim().Faults().SetNoReply(true);
        });
    QVERIFY(!command.isEmpty());

    QCOMPARE(h.Status(), kCommunicationError);
    QCOMPARE(h.Position(), shownAtFault);
    QCOMPARE(NotUnlocked(h), QList<int>());
    QCOMPARE(console.IsLinkOk(), silent);

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line, true);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const QVector<Exchange>& x = line.exchanges;
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QCOMPARE(x.first().command, command);
    const Exchange& failed = x.last();
    if (silent) {
        QCOMPARE(failed.command, QByteArray("%"));
        QVERIFY(failed.acks.isEmpty() && !failed.closed);
    } else {
        QCOMPARE(failed.command, QByteArray("%X"));
        QVERIFY(failed.closed && failed.reply.isEmpty());
    }
    QCOMPARE(x.size(), exchangesAtFault + 1);
    const QVector<Exchange> before = x.mid(0, x.size() - 1);
    const WaitReading wait = ReadWait(before, 1, 'X');
    QVERIFY2(!wait.ended && wait.end == before.size() && wait.refreshes.size() == 1, qPrintable(commands));
    QCOMPARE(QString::number(x[wait.refreshes.last() + 1].PositionValue()), shownAtFault);

    // The axis goes on beyond what the form shows.
    QVERIFY(h.Sim().IsMoving(0));
    QVERIFY(h.Sim().Position(0) > shownAtFault.toLongLong());
}

// STOP inside the wait runs whole between two polls: stop command, pause, status until stopped,
// position and display. The wait's next poll then finds the axis stopped and ends with its own
// final refresh.
void TestMotionWait::stopDuringStep()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    FormSnapshot afterStop;
    const QByteArray command = ActInsideStepWait(
        h, 20000, [](const WaitReading& wait) { return !wait.refreshes.isEmpty(); },
        [&](const LineReading&) {
            h.Click(IDC_BUTTON_STOP);
            afterStop = TakeSnapshot(h, Line(h));
        });
    QVERIFY(!command.isEmpty());

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const QVector<Exchange>& x = line.exchanges;
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QCOMPARE(x.first().command, command);

    const WaitReading wait = ReadWait(x, 1, 'X');
    QVERIFY2(!wait.ended && wait.end < x.size() && x[wait.end].command == "E", qPrintable(commands));
    const int e = wait.end;
    const double settle = GapMs(x[e], x[e + 1]);
    QVERIFY2(settle >= ShortestStopSettleMs(), qPrintable(QString::number(settle)));
    const StopReading stop = ReadStop(x, e, 'X');
    QVERIFY2(stop.end > 0, qPrintable(commands));

    // The stop showed its own result while the form stayed locked.
    QCOMPARE(afterStop.exchanges, stop.end);
    QCOMPARE(afterStop.status, QStringLiteral("Stop"));
    QCOMPARE(afterStop.position, QString::number(x[stop.end - 1].PositionValue()));
    QCOMPARE(afterStop.lockedButEnabled, QList<int>());
    QVERIFY(afterStop.timerRunning);

    const WaitReading rest = ReadWait(x, stop.end, 'X');
    QVERIFY2(rest.ended && rest.polls.size() == 1 && rest.refreshes.size() <= 1 && rest.end == x.size(),
             qPrintable(commands));
    QVERIFY(!h.Sim().IsMoving(0));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QString::number(h.Sim().Position(0)));
    QCOMPARE(x.last().PositionValue(), h.Sim().Position(0));
    QVERIFY(h.Sim().Position(0) > 0 && h.Sim().Position(0) < 20000);
    QCOMPARE(NotUnlocked(h), QList<int>());
}

// An axis chosen inside the wait is refreshed there, and from the next pass the wait polls that
// axis: it ends as soon as the new axis stands, while the first one still moves.
void TestMotionWait::axisChosenDuringWait()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    h.Sim().SetPosition(1, 55);
    const QByteArray command = ActInsideStepWait(
        h, 20000, [](const WaitReading& wait) { return wait.polls.size() >= 3; },
        [&](const LineReading&) { h.Choose(IDC_COMBO_AXIS, 1); });
    QVERIFY(!command.isEmpty());

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const QVector<Exchange>& x = line.exchanges;
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QCOMPARE(x.first().command, command);
    const WaitReading onX = ReadWait(x, 1, 'X');
    QVERIFY2(!onX.ended && onX.polls.size() >= 3, qPrintable(commands));
    const int y = onX.end;
    QVERIFY2(y + 2 < x.size() && x[y].command == "Y" && x[y + 1].IsStatusQuery('Y') && x[y + 2].IsPositionQuery('Y'),
             qPrintable(commands));
    const WaitReading onY = ReadWait(x, y + 3, 'Y');
    QVERIFY2(onY.ended && onY.polls.size() == 1 && onY.refreshes.size() <= 1 && onY.end == x.size(),
             qPrintable(commands));

    QCOMPARE(h.Text(IDC_COMBO_AXIS), QStringLiteral("AXIS 2(Y)"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QStringLiteral("55"));
    QVERIFY(h.Sim().IsMoving(0));
    QCOMPARE(NotUnlocked(h), QList<int>());
}

void TestMotionWait::portChosenDuringWait_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("the port opens again") << 0;
    QTest::newRow("a port that cannot be opened") << 1;
}

// A port chosen inside the wait leaves a line whose axis may move: between two polls that axis is
// stopped first, as on closing (the stop, the polls until it stands, its position), then the
// line is reopened. When it opens, the form is unlocked and the wait goes on, its next poll
// finds the axis standing and the wait ends with its final refresh; when it does not, the next
// poll fails and the wait ends with the communication error.
void TestMotionWait::portChosenDuringWait()
{
    QFETCH(int, port);

    ConsoleHarness h;
    h.Ports().Map(2, QStringLiteral("/dev/korvo-no-such-device"));
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Click(IDC_RADIO_STEP);
    h.Type(IDC_EDIT_PULSE, QStringLiteral("200000"));
    h.ClearLine();
    const QByteArray command("XP200000L100R200F2000UG");

    int stage = 0;
    int pollsAtChoice = 0;
    FormSnapshot afterChoice;
    Observer observer([&] {
        const LineReading line = Line(h);
        if (stage == 0 && AwaitingMove(line, command) && ReadWait(line.exchanges, 1, 'X').polls.size() >= 3) {
            stage = 1;
            h.Choose(IDC_COMBO_COMMPORT, port);
            afterChoice = TakeSnapshot(h, Line(h));
            pollsAtChoice = Line(h).Count("%X");
        } else if (stage == 1 && line.Count("%X") >= pollsAtChoice + 5) {
            stage = 2;
            h.Click(IDC_BUTTON_STOP);
        }
    });
    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(stage >= 1 && !console.IsTimerRunning(console.TimerId()), 20000);
    observer.Stop();

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const QVector<Exchange>& x = line.exchanges;
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QCOMPARE(x.first().command, command);
    const WaitReading before = ReadWait(x, 1, 'X');
    QVERIFY2(!before.ended && before.polls.size() >= 3, qPrintable(commands));
    QCOMPARE(NotUnlocked(h), QList<int>());

    // The stop of the line left, before anything of the port choice.
    int i = before.end;
    QVERIFY2(i < x.size() && x[i].command == "E", qPrintable(commands));
    ++i;
    while (i < x.size() && x[i].IsStatusQuery('X') && x[i].ReportsMoving())
        ++i;
    QVERIFY2(i + 1 < x.size() && x[i].IsStatusQuery('X') && x[i + 1].IsPositionQuery('X'), qPrintable(commands));
    i += 2;
    QVERIFY(!h.Sim().IsMoving(0));

    if (port == 0) {
        // Reopened between two polls: the refresh of the port choice, then the wait's poll finds
        // the axis standing, with the form unlocked and the refresh timer still at its period.
        QVERIFY2(i + 2 < x.size() && x[i].command == "X" && x[i + 1].IsStatusQuery('X')
                     && x[i + 2].IsPositionQuery('X'),
                 qPrintable(commands));
        QCOMPARE(afterChoice.lockedButEnabled, kLockedInWait);
        QVERIFY(afterChoice.timerRunning);
        QCOMPARE(afterChoice.timerPeriod, KorvoRefresh::kMovePeriod);
        const WaitReading after = ReadWait(x, i + 3, 'X');
        QVERIFY2(after.ended, qPrintable(commands));
        QCOMPARE(stage, 1);
        QVERIFY(console.Comm().GetPortOpen());
        QCOMPARE(h.Status(), QStringLiteral("Stop"));
    } else {
        // Nothing more reached the controller; the wait's next poll failed at once.
        QCOMPARE(i, x.size());
        QVERIFY(!console.Comm().GetPortOpen());
        QCOMPARE(h.Status(), QStringLiteral("Commport communication error"));
    }
}

// A wait's poll whose first character the controller answers wrongly ends the wait and leaves that
// character in the controller's buffer. Before the stop that follows, the axis selection cleans
// the line: behind the "%" it makes a status query, whose answer is let pass, and the stop goes
// out alone and stops the axis.
void TestMotionWait::stopAfterARefusedCommandStopsTheAxis()
{
    ScaledSecondClock clock;
    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    console.UseClock(&clock);

    QVERIFY(!ActInsideStepWait(
                 h, 200000, [](const WaitReading& wait) { return wait.polls.size() >= 3; },
                 [&](const LineReading&) { h.Sim().Faults().SetWrongAck("?\r"); })
                 .isEmpty());
    h.Sim().Faults().ClearAll();
    QCOMPARE(h.Status(), QStringLiteral("Commport communication error"));
    QVERIFY(h.Sim().IsMoving(0));
    h.ClearLine();

    h.Click(IDC_BUTTON_STOP);

    QVERIFY(!h.Sim().IsMoving(0));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Sim().UnknownCommandCount(), 0);
    const QString sent = h.Sent();
    QVERIFY2(QRegularExpression(QStringLiteral("^X\rE\r(%X\r)+\\?X\r$")).match(sent).hasMatch(),
             qPrintable(QString(sent).replace(QLatin1Char('\r'), QLatin1String("\\r"))));
}

// A release queued before the lock is handled inside the wait: its step move and its own wait
// run to their end, final refresh included, before the outer wait polls again. The controller
// refuses the nested move, as the axis is still moving.
void TestMotionWait::releaseQueuedBeforeLock()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Click(IDC_RADIO_STEP);
    h.Type(IDC_EDIT_PULSE, QStringLiteral("1000"));
    h.ClearLine();
    const QByteArray outer("XP1000L100R200F2000DG");
    const QByteArray nested("XP1000L100R200F2000UG");

    h.PressJog(IDC_BUTTON_PLUS);
    PostMessage(&console, WM_JOG_RELEASED, IDC_BUTTON_MINUS, 0);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(h.Sent().contains(QString::fromLatin1(nested)) && h.Enabled(IDC_BUTTON_PLUS)
                                 && !console.IsTimerRunning(console.TimerId()),
                             20000);

    const LineReading line = Line(h);
    const QString problems = LockStepProblems(line);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const QVector<Exchange>& x = line.exchanges;
    const QString commands = line.Commands().join(QLatin1Char(' '));
    QVERIFY2(x.size() > 3, qPrintable(commands));
    QCOMPARE(x[0].command, outer);
    QVERIFY(x[1].IsStatusQuery('X') && x[1].ReportsMoving());
    QCOMPARE(x[2].command, nested);
    const WaitReading inner = ReadWait(x, 3, 'X');
    QVERIFY2(inner.ended, qPrintable(commands));
    // The nested wait stopped the timer, so the outer one goes on without ticks.
    const WaitReading rest = ReadWait(x, inner.end, 'X');
    QVERIFY2(rest.ended && rest.polls.size() == 1 && rest.refreshes.isEmpty() && rest.end == x.size(),
             qPrintable(commands));
    QVERIFY(NotesContain(h, QStringLiteral("\"%1\" refused").arg(QString::fromLatin1(nested))));

    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QStringLiteral("-1000"));
    QCOMPARE(h.Sim().Position(0), qint64(-1000));
    QCOMPARE(NotUnlocked(h), QList<int>());
}

QTEST_MAIN(TestMotionWait)
#include "tst_motion_wait.moc"
