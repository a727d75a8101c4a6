// Every way the console program can end, under a real X display driven from outside, while a jog
// is held, a step move or an origin return is awaited, or nothing moves; each read off the line
// and the disk. An orderly end (SIGTERM, the window destroyed by another client, which closes it)
// stops the axis by the console's own hand and the guardian of the line leaves without a byte.
// Any other end (a signal that kills, a crash, exit() from a library, the X connection lost) is
// the guardian's: E within 100 ms of the death, the status until the axis stands, the position;
// then the port released, so that a console started again, as a user who is not root, finds the
// controller as it is.

#include "tests/app/GuardianWatch.h"
#include "tests/app/LeaseWatch.h"
#include "tests/app/XDisplay.h"
#include "tests/guardian/LineRelease.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>

#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace GuardianWatch;

namespace {

constexpr qint64 kStopWithinNs = 100'000'000;
// The user a console started again runs as, when the suite runs as root.
constexpr uid_t kNobody = 65534;

enum class Ending { Signal, Crash, LibraryExit, ClientKilled, ServerKilled, WindowDestroyed };

struct Way {
    const char* name;
    Ending ending;
    int signalNumber;
    bool orderly; // the console stops the axis itself; the guardian leaves
};

const Way kWays[] = {
    {"SIGKILL", Ending::Signal, SIGKILL, false},
    {"SIGSEGV", Ending::Signal, SIGSEGV, false},
    {"SIGQUIT", Ending::Signal, SIGQUIT, false},
    {"SIGUSR1", Ending::Signal, SIGUSR1, false},
    {"a crash", Ending::Crash, 0, false},
    {"exit() from a library", Ending::LibraryExit, 0, false},
    {"its X connection killed", Ending::ClientKilled, 0, false},
    {"the X server killed", Ending::ServerKilled, 0, false},
    {"its window destroyed", Ending::WindowDestroyed, 0, true},
    {"SIGTERM", Ending::Signal, SIGTERM, true},
};

} // namespace

Q_DECLARE_METATYPE(Ending)

namespace {

// A descriptor of the process that becomes readable the moment the process ends, before anybody
// reaps it.
int ProcessDescriptor(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

// When the process ended, on the trace's scale: a death is the end of the process, which for
// exit() comes after its handlers (and, under AddressSanitizer, its leak check) have run.
std::optional<qint64> EndOf(int processFd, SimEndpoint& sim)
{
    pollfd ended{processFd, POLLIN, 0};
    if (::poll(&ended, 1, kWaitMs) != 1)
        return std::nullopt;
    return sim.NowNs();
}

// Whether the unprivileged user may run the program where it lies: a checkout in root's home
// folder is closed to everybody else. The line's release is checked as such a user finds it all
// the same (its exclusive mode, its flock, its lock file).
bool NobodyMayRun(const QString& program)
{
    const QByteArray path = QFile::encodeName(program);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool may = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0
                         && ::access(path.constData(), X_OK) == 0;
        ::_exit(may ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

class TestEndings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void everyEndingLeavesTheAxisStanding_data();
    void everyEndingLeavesTheAxisStanding();

private:
    // A console started again on the line, offscreen and not as root: its first refresh finds
    // the controller answering every character and both queries, the axis as it stands.
    void RestartFindsTheController(SimEndpoint& sim);

    XDisplay m_display;
};

void TestEndings::initTestCase()
{
    // A guardian whose console died comes to this process, which learns how it ended.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
}

void TestEndings::cleanup()
{
    m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

void TestEndings::everyEndingLeavesTheAxisStanding_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("orderly");
    QTest::addColumn<Moving>("moving");
    for (const Way& way : kWays) {
        for (const auto& [what, moving] :
             {std::pair{"idle", Moving::Idle}, std::pair{"continuous jog held", Moving::JogHeld},
              std::pair{"step move awaited", Moving::StepAwaited},
              std::pair{"origin return awaited", Moving::OriginAwaited}})
            QTest::addRow("%s, %s", way.name, what) << way.ending << way.signalNumber << way.orderly << moving;
    }
}

void TestEndings::everyEndingLeavesTheAxisStanding()
{
    QFETCH(Ending, ending);
    QFETCH(int, signalNumber);
    QFETCH(bool, orderly);
    QFETCH(Moving, moving);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    const QString lockFile = LockFileOf(sim.SlavePath());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // The row that kills the X server has a server of its own.
    std::unique_ptr<XDisplay> ownDisplay;
    XDisplay* display = &m_display;
    if (ending == Ending::ServerKilled) {
        ownDisplay = std::make_unique<XDisplay>();
        QString error;
        QVERIFY2(ownDisplay->Start(&error), qPrintable(error));
        display = ownDisplay.get();
    }

    QProcess console;
    QProcessEnvironment environment = display->Environment();
    const QString cue = folder.filePath(QStringLiteral("cue"));
    if (ending == Ending::Crash || ending == Ending::LibraryExit) {
        QVERIFY(::mkfifo(cue.toLocal8Bit().constData(), 0600) == 0);
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KORVO_END_ON_CUE_LIBRARY));
        environment.insert(QStringLiteral("KORVO_END_ON_CUE"), cue);
        // Under AddressSanitizer its runtime is no longer the first library loaded.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS"))
                                                               + QStringLiteral(":verify_asan_link_order=0"));
    }
    console.setProcessEnvironment(environment);
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    const LeaseWatch lease(errors);
    const QString window = display->StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    const qint64 consolePid = console.processId();
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(consolePid)) > 0, kWaitMs);

    QVERIFY(display->ChooseDriveMode(window, moving, sim));
    sim.Trace().Clear();
    QVERIFY(display->StartMoving(window, moving));
    if (moving != Moving::Idle)
        QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 3, kWaitMs);

    // What the console sent so far ends with its last whole command; nothing of it is the guardian's.
    const qint64 sentBeforeAt = sim.NowNs();
    QString sentBefore = Sent(sim);
    sentBefore.truncate(sentBefore.lastIndexOf(QLatin1Char('\r')) + 1);
    QVERIFY2(!sentBefore.contains(QLatin1Char('E')), qPrintable(Escaped(sentBefore)));
    const int processFd = ProcessDescriptor(consolePid);
    QVERIFY(processFd >= 0);
    const auto closeProcessFd = qScopeGuard([processFd] { ::close(processFd); });
    switch (ending) {
    case Ending::Signal:
        QVERIFY(::kill(pid_t(consolePid), signalNumber) == 0);
        break;
    case Ending::Crash:
    case Ending::LibraryExit: {
        QFile cueFile(cue);
        QVERIFY(cueFile.open(QIODevice::WriteOnly));
        QVERIFY(cueFile.putChar(ending == Ending::Crash ? 'c' : 'x'));
        break;
    }
    case Ending::ClientKilled:
        QVERIFY(!display->Xdotool({QStringLiteral("windowkill"), window}).isNull());
        break;
    case Ending::ServerKilled:
        display->Kill();
        break;
    case Ending::WindowDestroyed:
        QVERIFY(!display->Xdotool({QStringLiteral("windowclose"), window}).isNull());
        break;
    }
    const std::optional<qint64> endedAt = EndOf(processFd, sim);
    QVERIFY(endedAt);
    QVERIFY(console.waitForFinished(kWaitMs));
    if (ending == Ending::WindowDestroyed || orderly)
        QCOMPARE(console.exitCode(), ending == Ending::WindowDestroyed ? 0 : 128 + signalNumber);
    if (ending == Ending::ClientKilled || ending == Ending::ServerKilled) {
        // Qt ends the process itself when its X connection breaks.
        QCOMPARE(console.exitStatus(), QProcess::NormalExit);
        QCOMPARE(console.exitCode(), 1);
    }
    QCOMPARE(GuardianExit(guardian), std::optional<int>(0));

    QVERIFY(!sim.IsMoving(0));
    const QString sent = Sent(sim);
    QVERIFY(sent.startsWith(sentBefore));
    const QString after = sent.mid(sentBefore.size());
    const QString said = ReadText(errors);
    if (orderly) {
        // The console's own stop when something moved, and not a byte more.
        if (moving == Moving::Idle)
            QVERIFY2(after.isEmpty(), qPrintable(Escaped(after)));
        else
            QVERIFY2(StopsAfterSignal(after), qPrintable(Escaped(after)));
        QVERIFY2(!said.contains(QStringLiteral("korvo-guardian")), qPrintable(said));
    } else {
        // What the console still sent before it died, then the guardian's stop.
        QVERIFY2(QRegularExpression(QStringLiteral("^[%?X\r]*E\r(%X\r|E\r)*%X\r\\?X\r$")).match(after).hasMatch(),
                 qPrintable(Escaped(after)));
        QVERIFY2(said.contains(QStringLiteral(
                                   "korvo-guardian: korvo-console (PID %1) ended with %2 open; stopped: X stands at %3")
                                   .arg(consolePid)
                                   .arg(sim.SlavePath())
                                   .arg(sim.Position(0))),
                 qPrintable(said));
    }
    if (!orderly) {
        const std::optional<qint64> stoppedAt = FirstStopAfter(sim, sentBeforeAt);
        QVERIFY(stoppedAt);
        QVERIFY2(*stoppedAt - *endedAt < kStopWithinNs,
                 qPrintable(QStringLiteral("E came %1 ms after the end").arg(double(*stoppedAt - *endedAt) / 1e6)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(IsReleased(sim.SlavePath(), lockFile), kWaitMs);

    RestartFindsTheController(sim);
}

void TestEndings::RestartFindsTheController(SimEndpoint& sim)
{
    QProcess restarted;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    restarted.setProcessEnvironment(environment);
    restarted.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (::geteuid() == 0 && NobodyMayRun(QStringLiteral(KORVO_CONSOLE_PROGRAM))) {
        QVERIFY(::chmod(sim.SlavePath().toLocal8Bit().constData(), 0666) == 0);
        restarted.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(126);
        });
    }
    sim.Trace().Clear();
    restarted.start(QStringLiteral(KORVO_CONSOLE_PROGRAM),
                    {QStringLiteral("--port"), QStringLiteral("1=") + sim.SlavePath()});
    QVERIFY(restarted.waitForStarted(kWaitMs));
    const QByteArray answers = QByteArrayLiteral(">\r") + ">\r>\r" + char(sim.StatusByte(0)) + '\r' + ">\r>\r"
                               + QByteArray::number(sim.Position(0)) + '\r';
    QTRY_COMPARE_WITH_TIMEOUT(sim.Trace().ControllerBytes(), answers, kWaitMs);
    QCOMPARE(Sent(sim), QStringLiteral("X\r%X\r?X\r"));
    restarted.terminate();
    QVERIFY(restarted.waitForFinished(kWaitMs));
    QCOMPARE(restarted.exitCode(), 128 + SIGTERM);
}

QTEST_MAIN(TestEndings)
#include "tst_endings.moc"
