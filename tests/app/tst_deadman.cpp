// The dead-man's rule, under a real X display driven from outside, on a real pseudo-terminal:
// while a move may run, the console proves with its lease that the thread handling the release
// and STOP is running. A console that stops answering (stopped, or its thread blocked in a call
// that does not return) is ended by its guardian, which then stops the axis: the first E within
// a second of the freeze, nothing of the console's after it, and the operator told at the next
// start. A busy machine brings no false stop; a guardian killed or stopped while the console
// lives is replaced; a missing one is shown in the window. A display server that stops answering
// during a move is a lost hold: the console stops the axis itself.

#include "tests/app/BusyMachine.h"
#include "tests/app/GuardianWatch.h"
#include "tests/app/LeaseWatch.h"
#include "tests/app/XDisplay.h"
#include "tests/guardian/LineRelease.h"

#include "plain/GuardianProtocol.h"
#include "resources/resource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace GuardianWatch;

namespace {

constexpr qint64 kFrozenToStopNs = 1'000'000'000;
constexpr qint64 kDeathToStopNs = 100'000'000;
constexpr qint64 kDisplayFrozenToStopNs = 500'000'000;

enum class Freeze { Stopped, Blocked };

} // namespace

Q_DECLARE_METATYPE(Freeze)

namespace {

// The console's windows on the screen: its own, and the message beside it when it has one.
int VisibleWindowsOf(XDisplay& display, qint64 pid)
{
    return int(display
                   .Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                             QString::number(pid)})
                   .trimmed()
                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   .size());
}

// A move of about two seconds: a step of 4000 pulses, or an origin return from 4000.
bool ChooseShortMove(XDisplay& display, const QString& window, Moving moving, SimEndpoint& sim)
{
    if (moving == Moving::StepAwaited)
        return display.AtControl(window, IDC_RADIO_STEP)
               && display.AtControl(window, IDC_EDIT_PULSE, QStringLiteral("click 1 key ctrl+a type 4000"));
    if (moving == Moving::OriginAwaited) {
        if (!display.AtControl(window, IDC_RADIO_ORIGIN))
            return false;
        sim.SetPosition(0, 4000);
    }
    return true;
}

} // namespace

class TestDeadMan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void unansweringConsoleIsStopped_data();
    void unansweringConsoleIsStopped();
    void noFalseStopOnABusyMachine_data();
    void noFalseStopOnABusyMachine();
    void killedGuardianIsReplaced();
    void frozenGuardianIsReplacedDuringAJog();
    void frozenGuardianIsReplacedWhileIdle();
    void missingGuardianIsShown();
    void frozenDisplayIsALostHold_data();
    void frozenDisplayIsALostHold();

private:
    QProcessEnvironment Environment(const QString& stateHome) const;

    XDisplay m_display;
};

void TestDeadMan::initTestCase()
{
    // A guardian whose console died comes to this process, which learns how it ended.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
}

void TestDeadMan::cleanup()
{
    m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

QProcessEnvironment TestDeadMan::Environment(const QString& stateHome) const
{
    QProcessEnvironment environment = m_display.Environment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    return environment;
}

void TestDeadMan::unansweringConsoleIsStopped_data()
{
    QTest::addColumn<Freeze>("freeze");
    QTest::addColumn<Moving>("moving");
    for (const auto& [how, freeze] :
         {std::pair{"stopped", Freeze::Stopped}, std::pair{"its thread blocked", Freeze::Blocked}}) {
        QTest::addRow("%s, continuous jog let go 0.2 s in", how) << freeze << Moving::JogHeld;
        QTest::addRow("%s, step move awaited", how) << freeze << Moving::StepAwaited;
        QTest::addRow("%s, origin return awaited", how) << freeze << Moving::OriginAwaited;
    }
}

void TestDeadMan::unansweringConsoleIsStopped()
{
    QFETCH(Freeze, freeze);
    QFETCH(Moving, moving);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcessEnvironment environment = Environment(folder.path());
    const QString cue = folder.filePath(QStringLiteral("cue"));
    if (freeze == Freeze::Blocked) {
        QVERIFY(::mkfifo(cue.toLocal8Bit().constData(), 0600) == 0);
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KORVO_END_ON_CUE_LIBRARY));
        environment.insert(QStringLiteral("KORVO_END_ON_CUE"), cue);
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS"))
                                                               + QStringLiteral(":verify_asan_link_order=0"));
    }
    QProcess console;
    console.setProcessEnvironment(environment);
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    const LeaseWatch lease(errors);
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    const qint64 consolePid = console.processId();
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(consolePid)) > 0, kWaitMs);

    QVERIFY(m_display.ChooseDriveMode(window, moving, sim));
    sim.Trace().Clear();
    QVERIFY(m_display.StartMoving(window, moving));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 3, kWaitMs);

    const qint64 frozenAt = sim.NowNs();
    if (freeze == Freeze::Stopped) {
        QVERIFY(::kill(pid_t(consolePid), SIGSTOP) == 0);
    } else {
        QFile cueFile(cue);
        QVERIFY(cueFile.open(QIODevice::WriteOnly));
        QVERIFY(cueFile.putChar('b'));
    }
    if (moving == Moving::JogHeld) {
        QTest::qWait(200);
        m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    // The guardian ends the console, then stops the axis.
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(console.exitStatus(), QProcess::CrashExit);
    QCOMPARE(GuardianExit(guardian), std::optional<int>(0));
    QVERIFY(!sim.IsMoving(0));
    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, frozenAt);
    QVERIFY(stoppedAt);
    QVERIFY2(*stoppedAt - frozenAt < kFrozenToStopNs,
             qPrintable(QStringLiteral("E came %1 ms after the freeze").arg(double(*stoppedAt - frozenAt) / 1e6)));

    // From the guardian's first byte on, the line carries the guardian's stop and nothing else:
    // what the console had started before it froze ends before it.
    const QString sent = Sent(sim);
    qsizetype first = -1;
    const QVector<TraceEntry> entries = sim.Trace().Entries();
    for (const TraceEntry& entry : entries) {
        if (entry.direction == TraceDirection::HostToController && entry.timeNs >= *stoppedAt)
            break;
        if (entry.direction == TraceDirection::HostToController)
            ++first;
    }
    const QString guardians = sent.mid(first + 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^E\r(%X\r|E\r)*%X\r\\?X\r$")).match(guardians).hasMatch(),
             qPrintable(Escaped(guardians)));

    const QString said = ReadText(errors);
    QVERIFY2(
        said.contains(QStringLiteral("korvo-guardian: korvo-console (PID %1) stopped answering while a move could run")
                          .arg(consolePid))
            && said.contains(QStringLiteral("stopped: X stands at %1").arg(sim.Position(0))),
        qPrintable(said));
    QTRY_VERIFY_WITH_TIMEOUT(IsReleased(sim.SlavePath(), LockFileOf(sim.SlavePath())), kWaitMs);

    // The operator learns it at the next start, once.
    const QString notices = folder.filePath(QStringLiteral("korvo-console/guardian-notices"));
    const QString notice = ReadText(notices);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^The console stopped answering at \\d\\d:\\d\\d while X could move on %1; "
                                          "its guardian ended it and stopped X at %2\\.\n$")
                               .arg(QRegularExpression::escape(sim.SlavePath()))
                               .arg(sim.Position(0)))
            .match(notice)
            .hasMatch(),
        qPrintable(notice));
    QProcess restarted;
    restarted.setProcessEnvironment(Environment(folder.path()));
    sim.Trace().Clear();
    QVERIFY(!m_display.StartConsole(restarted, sim, QPoint(0, 0)).isEmpty());
    QVERIFY(!QFileInfo::exists(notices));
    // Its box stands beside the console window.
    QTRY_VERIFY_WITH_TIMEOUT(VisibleWindowsOf(m_display, restarted.processId()) >= 2, kWaitMs);
    restarted.terminate();
    QVERIFY(restarted.waitForFinished(kWaitMs));
}

void TestDeadMan::noFalseStopOnABusyMachine_data()
{
    QTest::addColumn<Moving>("moving");
    QTest::newRow("continuous jog held 2 s") << Moving::JogHeld;
    QTest::newRow("step move awaited") << Moving::StepAwaited;
    QTest::newRow("origin return awaited") << Moving::OriginAwaited;
}

// Every processor busy: the console's moves run to their end as the operator drives them, and its
// guardian sends nothing.
void TestDeadMan::noFalseStopOnABusyMachine()
{
    QFETCH(Moving, moving);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess console;
    console.setProcessEnvironment(Environment(folder.path()));
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    const LeaseWatch lease(errors);
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(console.processId())) > 0, kWaitMs);
    QVERIFY(ChooseShortMove(m_display, window, moving, sim));

    {
        const BusyMachine busy;
        sim.Trace().Clear();
        QVERIFY(m_display.StartMoving(window, moving));
        QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);
        if (moving == Moving::JogHeld) {
            QTest::qWait(2000);
            m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        }
        QTRY_VERIFY_WITH_TIMEOUT(!sim.IsMoving(0) && Sent(sim).endsWith(QStringLiteral("?X\r")), kWaitMs);
        QTest::qWait(500);
    }

    QCOMPARE(console.state(), QProcess::Running);
    QCOMPARE(GuardianOf(console.processId()), guardian);
    const QString sent = Sent(sim);
    QCOMPARE(sent.count(QLatin1Char('E')), moving == Moving::JogHeld ? 1 : 0);
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
    QVERIFY2(!ReadText(errors).contains(QStringLiteral("korvo-guardian")), qPrintable(ReadText(errors)));
}

// A guardian killed while the console lives is noticed at once and replaced, and the dead one
// reaped; the new one guards the line: the console killed during a jog leaves the axis standing.
void TestDeadMan::killedGuardianIsReplaced()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess console;
    console.setProcessEnvironment(Environment(folder.path()));
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    const qint64 consolePid = console.processId();
    pid_t first = -1;
    QTRY_VERIFY_WITH_TIMEOUT((first = GuardianOf(consolePid)) > 0, kWaitMs);

    QVERIFY(::kill(first, SIGKILL) == 0);
    pid_t second = -1;
    QTRY_VERIFY_WITH_TIMEOUT((second = GuardianOf(consolePid)) > 0 && second != first, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(first)), 1000);

    QVERIFY(m_display.StartMoving(window, Moving::JogHeld));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);
    const int processFd = int(::syscall(SYS_pidfd_open, pid_t(consolePid), 0));
    QVERIFY(processFd >= 0);
    const auto closeProcessFd = qScopeGuard([processFd] { ::close(processFd); });
    QVERIFY(::kill(pid_t(consolePid), SIGKILL) == 0);
    pollfd ended{processFd, POLLIN, 0};
    QCOMPARE(::poll(&ended, 1, kWaitMs), 1);
    const qint64 endedAt = sim.NowNs();
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(GuardianExit(second), std::optional<int>(0));
    QVERIFY(!sim.IsMoving(0));
    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, endedAt - kDeathToStopNs);
    QVERIFY(stoppedAt);
    QVERIFY2(*stoppedAt - endedAt < kDeathToStopNs,
             qPrintable(QStringLiteral("E came %1 ms after the end").arg(double(*stoppedAt - endedAt) / 1e6)));
    QTRY_VERIFY_WITH_TIMEOUT(IsReleased(sim.SlavePath(), LockFileOf(sim.SlavePath())), kWaitMs);
}

// A guardian stopped while the console lives could stop nothing: the console notices it within
// the lease time, ends it and starts another one, which stops the axis when the console is then
// killed. The window says so once the hold is over.
void TestDeadMan::frozenGuardianIsReplacedDuringAJog()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess console;
    console.setProcessEnvironment(Environment(folder.path()));
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    const qint64 consolePid = console.processId();
    pid_t first = -1;
    QTRY_VERIFY_WITH_TIMEOUT((first = GuardianOf(consolePid)) > 0, kWaitMs);
    QVERIFY(m_display.StartMoving(window, Moving::JogHeld));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);

    const qint64 frozenAt = sim.NowNs();
    QVERIFY(::kill(first, SIGSTOP) == 0);
    pid_t second = -1;
    QTRY_VERIFY_WITH_TIMEOUT((second = GuardianOf(consolePid)) > 0 && second != first, kWaitMs);
    const qint64 replacedAt = sim.NowNs();
    QVERIFY2(replacedAt - frozenAt < kFrozenToStopNs,
             qPrintable(QStringLiteral("replaced %1 ms after the freeze").arg(double(replacedAt - frozenAt) / 1e6)));
    // The frozen one is gone, reaped by the console; the jog goes on, now guarded.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(first)), 1000);
    QVERIFY(sim.IsMoving(0));
    QVERIFY(!Sent(sim).contains(QLatin1Char('E')));
    // The box that says so waits for the hold's end: it would take the focus, and the hold with
    // it. The idle row sees it shown.
    QTest::qWait(300);
    QCOMPARE(VisibleWindowsOf(m_display, consolePid), 1);

    QVERIFY(::kill(pid_t(consolePid), SIGKILL) == 0);
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(GuardianExit(second), std::optional<int>(0));
    QVERIFY(!sim.IsMoving(0));
    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, frozenAt);
    QVERIFY(stoppedAt);
    QVERIFY2(*stoppedAt - frozenAt < kFrozenToStopNs,
             qPrintable(QStringLiteral("E came %1 ms after the freeze").arg(double(*stoppedAt - frozenAt) / 1e6)));
    qInfo("a guardian stopped during a jog was replaced %.0f ms later; E came %.0f ms after the freeze",
          double(replacedAt - frozenAt) / 1e6, double(*stoppedAt - frozenAt) / 1e6);
    const QString said = ReadText(errors);
    QCOMPARE(said.count(QStringLiteral("stopped answering")), 1);
    QVERIFY2(said.contains(QStringLiteral("korvo-guardian: korvo-console (PID %1) ended with").arg(consolePid)),
             qPrintable(said));
    QTRY_VERIFY_WITH_TIMEOUT(IsReleased(sim.SlavePath(), LockFileOf(sim.SlavePath())), kWaitMs);
}

// While nothing moves, the console asks its guardian every few seconds: one stopped then is
// replaced before the next move needs it, with no byte on the line, and the window says so once.
void TestDeadMan::frozenGuardianIsReplacedWhileIdle()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess console;
    console.setProcessEnvironment(Environment(folder.path()));
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    QVERIFY(!m_display.StartConsole(console, sim).isEmpty());
    const qint64 consolePid = console.processId();
    pid_t first = -1;
    QTRY_VERIFY_WITH_TIMEOUT((first = GuardianOf(consolePid)) > 0, kWaitMs);
    const auto continueFirst = qScopeGuard([first] { ::kill(first, SIGCONT); });
    // Two questions answered first: a guardian that answers is kept.
    const int questionsMs = int(std::chrono::milliseconds(2 * GuardianProtocol::kQuestionPeriod).count());
    QTest::qWait(questionsMs + 500);
    QCOMPARE(GuardianOf(consolePid), first);
    sim.Trace().Clear();

    // Noticed at the second question after the freeze at the latest.
    QVERIFY(::kill(first, SIGSTOP) == 0);
    QElapsedTimer noticed;
    noticed.start();
    pid_t second = -1;
    QTRY_VERIFY_WITH_TIMEOUT((second = GuardianOf(consolePid)) > 0 && second != first, questionsMs + 1000);
    qInfo("a guardian stopped while idle was replaced %lld ms later", qint64(noticed.elapsed()));
    QTRY_COMPARE_WITH_TIMEOUT(VisibleWindowsOf(m_display, consolePid), 2, kWaitMs);
    QTest::qWait(questionsMs + 500);
    QCOMPARE(GuardianOf(consolePid), second);
    QCOMPARE(VisibleWindowsOf(m_display, consolePid), 2);
    QCOMPARE(Sent(sim), QString());
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
    const QString said = ReadText(errors);
    QCOMPARE(said.count(QStringLiteral("stopped answering")), 1);
    QVERIFY2(!said.contains(QStringLiteral("korvo-guardian")), qPrintable(said));
}

// A console installed without its guardian says so in its window, not only on standard error.
void TestDeadMan::missingGuardianIsShown()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("bin/korvo-console"));
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QFile::copy(QStringLiteral(KORVO_CONSOLE_PROGRAM), program));
    QProcess console;
    console.setProcessEnvironment(Environment(folder.path()));
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    QVERIFY(!m_display.StartConsole(console, sim, QPoint(0, 0), program).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(VisibleWindowsOf(m_display, console.processId()) >= 2, kWaitMs);
    QCOMPARE(GuardianOf(console.processId()), -1);
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
    QVERIFY2(ReadText(errors).contains(QStringLiteral("could not start")), qPrintable(ReadText(errors)));
}

void TestDeadMan::frozenDisplayIsALostHold_data()
{
    QTest::addColumn<Moving>("moving");
    QTest::addColumn<QStringList>("serverOptions");
    const QStringList withoutShm{QStringLiteral("-extension"), QStringLiteral("MIT-SHM")};
    QTest::newRow("continuous jog held, MIT-SHM") << Moving::JogHeld << QStringList();
    QTest::newRow("continuous jog held, no MIT-SHM") << Moving::JogHeld << withoutShm;
    QTest::newRow("step move awaited, MIT-SHM") << Moving::StepAwaited << QStringList();
    QTest::newRow("step move awaited, no MIT-SHM") << Moving::StepAwaited << withoutShm;
}

// The X server stopped under a console that moves an axis: nobody can see it, let go or press
// STOP. The console stops the axis itself within half a second, with the one E of its own stop,
// lives on, and says why once the display answers again; the release still held in the display
// then starts nothing.
void TestDeadMan::frozenDisplayIsALostHold()
{
    QFETCH(Moving, moving);
    QFETCH(QStringList, serverOptions);

    XDisplay display;
    QString error;
    QVERIFY2(display.Start(&error, serverOptions), qPrintable(error));
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess console;
    QProcessEnvironment environment = display.Environment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.path());
    console.setProcessEnvironment(environment);
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    const QString window = display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(console.processId())) > 0, kWaitMs);
    QVERIFY(display.ChooseDriveMode(window, moving, sim));
    sim.Trace().Clear();
    QVERIFY(display.StartMoving(window, moving));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 3, kWaitMs);

    const qint64 frozenAt = sim.NowNs();
    QVERIFY(display.Freeze());
    auto thaw = qScopeGuard([&display] { display.Thaw(); });
    QTRY_VERIFY_WITH_TIMEOUT(!sim.IsMoving(0), kWaitMs);
    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, frozenAt);
    QVERIFY(stoppedAt);
    qInfo("E came %.0f ms after the display froze", double(*stoppedAt - frozenAt) / 1e6);
    QVERIFY2(*stoppedAt - frozenAt < kDisplayFrozenToStopNs,
             qPrintable(QStringLiteral("E came %1 ms after the freeze").arg(double(*stoppedAt - frozenAt) / 1e6)));
    // The console's own stop: it lives, with the guardian it had, which sent nothing.
    QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).endsWith(QStringLiteral("?X\r")), kWaitMs);
    QTest::qWait(1000);
    QCOMPARE(console.state(), QProcess::Running);
    QCOMPARE(GuardianOf(console.processId()), guardian);

    QVERIFY(display.Thaw());
    thaw.dismiss();
    QTRY_COMPARE_WITH_TIMEOUT(VisibleWindowsOf(display, console.processId()), 2, kWaitMs);
    if (moving == Moving::JogHeld)
        QVERIFY(!display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}).isNull());
    QTest::qWait(500);
    QVERIFY(!sim.IsMoving(0));
    const QString sent = Sent(sim);
    QCOMPARE(sent.count(QLatin1Char('E')), 1);
    QCOMPARE(sent.count(QStringLiteral("G\r")), 1);
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
    const QString said = ReadText(errors);
    QVERIFY2(!said.contains(QStringLiteral("korvo-guardian")), qPrintable(said));
}

QTEST_MAIN(TestDeadMan)
#include "tst_deadman.moc"
