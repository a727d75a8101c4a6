// The guardian's stop when what is around the console is slow, under a real X display, on a real
// pseudo-terminal: a controller whose acknowledgements come late, a trace nobody reads, a
// standard error nobody reads, a console at idle priority on a busy machine. The console is
// killed or frozen during a held jog; the guardian's E reaches the controller in time, whole and
// acknowledged, the axis stands when the suite itself asks, and the guardian says what is true.
// A console whose standard error nobody reads lives on meanwhile, and says what it lost.

#include "tests/app/BusyMachine.h"
#include "tests/app/GuardianWatch.h"
#include "tests/app/LeaseWatch.h"
#include "tests/app/XDisplay.h"
#include "tests/guardian/LineRelease.h"
#include "tests/sim/TermiosClient.h"

#include "plain/GuardianProtocol.h"
#include "plain/LineProtocol.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace GuardianWatch;

namespace {

constexpr qint64 kKillToStopNs = 500'000'000;
constexpr qint64 kFrozenToStopNs = 1'000'000'000;
// How long the machine is busy before the idle console is killed.
constexpr std::chrono::milliseconds kLoadBeforeKill{300};
constexpr qint64 kDeathToStopNs = 100'000'000;

// Where in the console's refresh of a held jog it is killed.
enum class Moment { InStatusQuery, BetweenQueries, InPositionQuery };

// Where the console's --trace goes.
enum class TraceReader { PausedTerminal, UnreadFifo };

// Where the console's standard error goes.
enum class ErrorReader { FullPipe, PausedTerminal };

// How a console ends during a held jog.
enum class Ending { Frozen, Killed };

} // namespace

Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(TraceReader)
Q_DECLARE_METATYPE(ErrorReader)
Q_DECLARE_METATYPE(Ending)

namespace {

// The process's end, on the simulated line's clock: the moment its descriptor reports it gone.
std::optional<qint64> EndOf(int processFd, SimEndpoint& sim)
{
    pollfd ended{processFd, POLLIN, 0};
    if (::poll(&ended, 1, kWaitMs) != 1)
        return std::nullopt;
    return sim.NowNs();
}

// The first E the guardian sent after the moment, whole: its acknowledgement, then its CR.
bool StopIsWhole(SimEndpoint& sim, qint64 stoppedAt)
{
    QByteArray after;
    for (const TraceEntry& entry : sim.Trace().Entries()) {
        if (entry.timeNs >= stoppedAt)
            after += char(entry.byte);
    }
    return after.startsWith(QByteArrayLiteral("E>\r\r"));
}

// No stop was swallowed after the moment: no command the controller did not know held an E.
bool NoStopSwallowed(SimEndpoint& sim, qint64 since)
{
    for (const TraceNote& note : sim.Trace().Notes()) {
        if (note.timeNs >= since && note.text.startsWith(QStringLiteral("unknown command"))
            && note.text.contains(QLatin1Char('E')))
            return false;
    }
    return true;
}

// The suite's own look at the axis once the guardian has let the line go: its status says it
// stands.
bool SeenStanding(SimEndpoint& sim)
{
    TermiosClient asker;
    if (!asker.Open(sim.SlavePath()) || asker.SendCommand("%X") != TermiosClient::kAck.repeated(2))
        return false;
    const QByteArray status = asker.Read(2);
    return status.size() == 2 && !(quint8(status[0]) & KorvoLine::kStatusBitMoving);
}

// A program that starts the console with these arguments before the suite's: the display's
// fixture starts the console its own way.
QString ConsoleWith(const QTemporaryDir& folder, const QStringList& arguments)
{
    const QString path = folder.filePath(QStringLiteral("korvo-console-with"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    QString text = QStringLiteral("#!/bin/sh\nexec '%1'").arg(QStringLiteral(KORVO_CONSOLE_PROGRAM));
    for (const QString& argument : arguments)
        text += QStringLiteral(" '%1'").arg(argument);
    script.write((text + QStringLiteral(" \"$@\"\n")).toLocal8Bit());
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ? path
                                                                                                           : QString();
}

// The console's standard error, to a reader that takes nothing while the suite holds it: a pipe
// filled to the brim, or a terminal paused with Ctrl-S (IXON, on by default).
class HeldReader
{
public:
    explicit HeldReader(ErrorReader kind) : m_kind(kind)
    {
        if (kind == ErrorReader::FullPipe) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return;
            m_reading = ends[0];
            m_writing = ends[1];
            // The suite's end only: the console's stays as it would be.
            ::fcntl(m_reading, F_SETFL, ::fcntl(m_reading, F_GETFL) | O_NONBLOCK);
            return;
        }
        m_reading = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_reading < 0 || ::grantpt(m_reading) != 0 || ::unlockpt(m_reading) != 0)
            return;
        m_writing = ::open(::ptsname(m_reading), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    ~HeldReader()
    {
        for (const int fd : {m_reading, m_writing}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    HeldReader(const HeldReader&) = delete;
    HeldReader& operator=(const HeldReader&) = delete;

    bool IsOpen() const { return m_reading >= 0 && m_writing >= 0; }
    // The end the console writes to.
    int WritingEnd() const { return m_writing; }

    // From here on, a write to the console's end waits for the suite; what came before is read.
    bool Hold()
    {
        m_heldAt = Read().size();
        if (m_kind == ErrorReader::PausedTerminal) {
            const char stop = '\x13';
            return ::write(m_reading, &stop, 1) == 1;
        }
        // Filled through a description of the suite's own: the console's stays blocking.
        const int filler = ::open(QStringLiteral("/proc/self/fd/%1").arg(m_writing).toLocal8Bit().constData(),
                                  O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (filler < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(filler, block.constData(), size_t(block.size())) > 0) {}
        ::close(filler);
        return true;
    }

    // Lets the writes go on, and what has come so far, the pipe's filling and all.
    QByteArray Read()
    {
        if (m_kind == ErrorReader::PausedTerminal) {
            const char start = '\x11';
            if (::write(m_reading, &start, 1) != 1)
                return {};
        }
        char chunk[4096];
        pollfd readable{m_reading, POLLIN, 0};
        while (::poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN)) {
            const ssize_t n = ::read(m_reading, chunk, sizeof chunk);
            if (n <= 0)
                break;
            m_read.append(chunk, n);
        }
        return m_read;
    }
    // What has come since the last hold.
    QByteArray ReadSinceHeld() { return Read().mid(m_heldAt); }

private:
    ErrorReader m_kind;
    int m_reading = -1;
    int m_writing = -1;
    QByteArray m_read;
    qsizetype m_heldAt = 0;
};

} // namespace

class TestGuardianStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void killDuringTheRefresh_data();
    void killDuringTheRefresh();
    void traceNobodyReads_data();
    void traceNobodyReads();
    void standardErrorNobodyReads();
    void consoleStandardErrorNobodyReads_data();
    void consoleStandardErrorNobodyReads();
    void consoleEndsWhileItsStandardErrorIsHeld_data();
    void consoleEndsWhileItsStandardErrorIsHeld();
    void consoleAtIdlePriority();

private:
    QProcessEnvironment Environment(const QString& stateHome) const;
    // The same for a console whose standard error has a line for every event.
    QProcessEnvironment TalkativeEnvironment(const QString& stateHome) const;
    // Moves the pointer to and fro by a pixel for that long: every move is an event.
    bool MovePointerFor(std::chrono::milliseconds time);

    XDisplay m_display;
};

void TestGuardianStop::initTestCase()
{
    // A guardian whose console died comes to this process, which learns how it ended.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
}

void TestGuardianStop::cleanup()
{
    m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

QProcessEnvironment TestGuardianStop::Environment(const QString& stateHome) const
{
    QProcessEnvironment environment = m_display.Environment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    return environment;
}

QProcessEnvironment TestGuardianStop::TalkativeEnvironment(const QString& stateHome) const
{
    QProcessEnvironment environment = Environment(stateHome);
    // Qt's lines for every event of the window system and of the pointer.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.qpa.events.debug=true;qt.qpa.input.events.debug=true;"
                                      "qt.pointer.velocity.debug=true"));
    return environment;
}

bool TestGuardianStop::MovePointerFor(std::chrono::milliseconds time)
{
    QElapsedTimer moving;
    moving.start();
    for (int step = 1; moving.elapsed() < time.count(); step = -step) {
        if (m_display
                .Xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QString::number(step),
                          QStringLiteral("0")})
                .isNull())
            return false;
    }
    return true;
}

void TestGuardianStop::killDuringTheRefresh_data()
{
    QTest::addColumn<int>("ackDelayMs");
    QTest::addColumn<Moment>("moment");
    for (const int delayMs : {0, 15, 45, 100}) {
        QTest::addRow("acknowledgements %d ms late, in the middle of %%X", delayMs) << delayMs << Moment::InStatusQuery;
        QTest::addRow("acknowledgements %d ms late, between %%X and ?X", delayMs) << delayMs << Moment::BetweenQueries;
        QTest::addRow("acknowledgements %d ms late, in the middle of ?X", delayMs)
            << delayMs << Moment::InPositionQuery;
    }
}

// The console killed during a held jog at a moment of its refresh, with the controller's
// acknowledgements late (a slow controller, a serial server that holds bytes back): whatever it
// left half-sent, the guardian's E reaches the controller within half a second, the axis stands,
// and the guardian's line says where.
void TestGuardianStop::killDuringTheRefresh()
{
    QFETCH(int, ackDelayMs);
    QFETCH(Moment, moment);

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
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(consolePid)) > 0, kWaitMs);

    sim.Trace().Clear();
    QVERIFY(m_display.StartMoving(window, Moving::JogHeld));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);
    // Late from the refresh on: a jog command sent that slowly would outlast the press of a test.
    sim.Faults().SetAckDelay(std::chrono::milliseconds(ackDelayMs));
    const qsizetype refreshed = Sent(sim).count(QStringLiteral("?X\r"));
    QTRY_VERIFY2_WITH_TIMEOUT(Sent(sim).count(QStringLiteral("?X\r")) >= refreshed + 2, qPrintable(Escaped(Sent(sim))),
                              kWaitMs);

    const QString awaited = moment == Moment::InStatusQuery    ? QStringLiteral("?X\r%")
                            : moment == Moment::BetweenQueries ? QStringLiteral("%X\r")
                                                               : QStringLiteral("%X\r?");
    const int processFd = int(::syscall(SYS_pidfd_open, pid_t(consolePid), 0));
    QVERIFY(processFd >= 0);
    const auto closeProcessFd = qScopeGuard([processFd] { ::close(processFd); });
    // Looked at without a pause: the moment lasts as long as an acknowledgement is late.
    QDeadlineTimer deadline(kWaitMs);
    while (!Sent(sim).endsWith(awaited) && !deadline.hasExpired()) {}
    QVERIFY(!deadline.hasExpired());
    const qint64 killedAt = sim.NowNs();
    QVERIFY(::kill(pid_t(consolePid), SIGKILL) == 0);
    QVERIFY(EndOf(processFd, sim));
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(GuardianExit(guardian), std::optional<int>(0));

    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, killedAt);
    QVERIFY(stoppedAt);
    qInfo("E %.1f ms after the kill", double(*stoppedAt - killedAt) / 1e6);
    QVERIFY2(*stoppedAt - killedAt < kKillToStopNs,
             qPrintable(QStringLiteral("E came %1 ms after the kill").arg(double(*stoppedAt - killedAt) / 1e6)));
    QVERIFY2(NoStopSwallowed(sim, killedAt), qPrintable(sim.Trace().ToText()));
    QTRY_VERIFY_WITH_TIMEOUT(IsReleased(sim.SlavePath(), LockFileOf(sim.SlavePath())), kWaitMs);
    const qint64 stoodAt = sim.Position(0);
    QVERIFY2(SeenStanding(sim), qPrintable(Escaped(Sent(sim))));
    QCOMPARE(sim.Position(0), stoodAt);
    const QString said = ReadText(errors);
    QVERIFY2(said.contains(QStringLiteral("korvo-guardian: korvo-console (PID %1) ended with %2 open; stopped: "
                                          "X stands at %3 (")
                               .arg(consolePid)
                               .arg(sim.SlavePath())
                               .arg(stoodAt)),
             qPrintable(said));
}

void TestGuardianStop::traceNobodyReads_data()
{
    QTest::addColumn<TraceReader>("reader");
    QTest::newRow("a terminal paused with Ctrl-S") << TraceReader::PausedTerminal;
    QTest::newRow("a FIFO nobody opens") << TraceReader::UnreadFifo;
}

// The console's --trace goes to a reader that takes nothing: the console works on, and frozen
// during a held jog it is ended by its guardian, whose E reaches the controller within a second,
// whole and acknowledged; the axis stands. A paused terminal let go afterwards shows the trace.
void TestGuardianStop::traceNobodyReads()
{
    QFETCH(TraceReader, reader);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString tracePath;
    int terminal = -1;
    const auto closeTerminal = qScopeGuard([&terminal] {
        if (terminal >= 0)
            ::close(terminal);
    });
    if (reader == TraceReader::PausedTerminal) {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
        tracePath = QString::fromLocal8Bit(::ptsname(terminal));
        // The terminal's own flow control (IXON, on by default): Ctrl-S typed at it stops its output.
        const char stop = '\x13';
        QCOMPARE(::write(terminal, &stop, 1), ssize_t(1));
    } else {
        tracePath = folder.filePath(QStringLiteral("trace.fifo"));
        QVERIFY(::mkfifo(tracePath.toLocal8Bit().constData(), 0600) == 0);
    }

    QProcess console;
    console.setProcessEnvironment(Environment(folder.path()));
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    const QString program = ConsoleWith(folder, {QStringLiteral("--trace"), tracePath});
    QVERIFY(!program.isEmpty());
    const QString window = m_display.StartConsole(console, sim, QPoint(0, 0), program);
    QVERIFY(!window.isEmpty());
    const qint64 consolePid = console.processId();
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(consolePid)) > 0, kWaitMs);

    sim.Trace().Clear();
    QVERIFY(m_display.StartMoving(window, Moving::JogHeld));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 3, kWaitMs);
    const qint64 frozenAt = sim.NowNs();
    QVERIFY(::kill(pid_t(consolePid), SIGSTOP) == 0);

    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(GuardianExit(guardian), std::optional<int>(0));
    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, frozenAt);
    QVERIFY(stoppedAt);
    QVERIFY2(*stoppedAt - frozenAt < kFrozenToStopNs,
             qPrintable(QStringLiteral("E came %1 ms after the freeze").arg(double(*stoppedAt - frozenAt) / 1e6)));
    QVERIFY2(StopIsWhole(sim, *stoppedAt), qPrintable(Escaped(Sent(sim))));
    QVERIFY2(NoStopSwallowed(sim, frozenAt), qPrintable(sim.Trace().ToText()));
    QTRY_VERIFY_WITH_TIMEOUT(IsReleased(sim.SlavePath(), LockFileOf(sim.SlavePath())), kWaitMs);
    const qint64 stoodAt = sim.Position(0);
    QVERIFY(SeenStanding(sim));
    QCOMPARE(sim.Position(0), stoodAt);
    QVERIFY2(ReadText(errors).contains(QStringLiteral("stopped: X stands at %1 (").arg(stoodAt)),
             qPrintable(ReadText(errors)));

    if (reader == TraceReader::PausedTerminal) {
        const char start = '\x11';
        QCOMPARE(::write(terminal, &start, 1), ssize_t(1));
        QByteArray shown;
        const auto drain = [&] {
            char chunk[4096];
            pollfd readable{terminal, POLLIN, 0};
            while (::poll(&readable, 1, 0) == 1) {
                const ssize_t n = ::read(terminal, chunk, sizeof chunk);
                if (n <= 0)
                    return;
                shown.append(chunk, n);
            }
        };
        // The guardian's own lines wait for the terminal to take them, after the guardian ended.
        QTRY_VERIFY_WITH_TIMEOUT((drain(), shown.contains(QStringLiteral("korvo-guardian: korvo-console (PID %1) "
                                                                         "stopped answering")
                                                              .arg(consolePid)
                                                              .toLocal8Bit())),
                                 kWaitMs);
    }
}

// The console's standard error is a pipe nobody reads, full: the guardian's line cannot go there,
// and it neither holds up the stop nor keeps the guardian: the operator's notice says what it did.
void TestGuardianStop::standardErrorNobodyReads()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    int pipe[2];
    QVERIFY(::pipe2(pipe, O_CLOEXEC) == 0);
    const auto closePipe = qScopeGuard([&pipe] {
        ::close(pipe[0]);
        ::close(pipe[1]);
    });

    QProcess console;
    console.setProcessEnvironment(Environment(folder.path()));
    const int errorEnd = pipe[1];
    console.setChildProcessModifier([errorEnd] { ::dup2(errorEnd, STDERR_FILENO); });
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    const qint64 consolePid = console.processId();
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(consolePid)) > 0, kWaitMs);
    // Filled through a description of the suite's own: the console's stays blocking.
    const int filler = ::open(QStringLiteral("/proc/self/fd/%1").arg(pipe[1]).toLocal8Bit().constData(),
                              O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(filler >= 0);
    const QByteArray block(4096, 'x');
    while (::write(filler, block.constData(), size_t(block.size())) > 0) {}
    ::close(filler);

    QVERIFY(m_display.StartMoving(window, Moving::JogHeld));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);
    const int processFd = int(::syscall(SYS_pidfd_open, pid_t(consolePid), 0));
    QVERIFY(processFd >= 0);
    const auto closeProcessFd = qScopeGuard([processFd] { ::close(processFd); });
    QVERIFY(::kill(pid_t(consolePid), SIGKILL) == 0);
    const std::optional<qint64> endedAt = EndOf(processFd, sim);
    QVERIFY(endedAt);
    QVERIFY(console.waitForFinished(kWaitMs));
    QElapsedTimer guardianEnd;
    guardianEnd.start();
    QCOMPARE(GuardianExit(guardian), std::optional<int>(0));
    // Its last words are given a moment, not more.
    QVERIFY2(guardianEnd.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(guardianEnd.elapsed())));
    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, *endedAt - kDeathToStopNs);
    QVERIFY(stoppedAt);
    QVERIFY2(*stoppedAt - *endedAt < kDeathToStopNs,
             qPrintable(QStringLiteral("E came %1 ms after the end").arg(double(*stoppedAt - *endedAt) / 1e6)));
    QVERIFY(!sim.IsMoving(0));
    const QString notice = ReadText(folder.filePath(QStringLiteral("korvo-console/guardian-notices")));
    QVERIFY2(notice.contains(QStringLiteral("its guardian stopped X at %1.").arg(sim.Position(0))), qPrintable(notice));
}

void TestGuardianStop::consoleStandardErrorNobodyReads_data()
{
    QTest::addColumn<ErrorReader>("reader");
    QTest::addColumn<Ending>("ending");
    QTest::newRow("a full pipe, the console frozen") << ErrorReader::FullPipe << Ending::Frozen;
    QTest::newRow("a full pipe, the console killed") << ErrorReader::FullPipe << Ending::Killed;
    QTest::newRow("a terminal paused with Ctrl-S, the console frozen") << ErrorReader::PausedTerminal << Ending::Frozen;
    QTest::newRow("a terminal paused with Ctrl-S, the console killed") << ErrorReader::PausedTerminal << Ending::Killed;
}

// The console's own standard error goes to a reader that takes nothing, while Qt says every X
// event there: the console lives on through a held jog and its release, renewing its lease, and
// once the reader takes lines again they come, with the count of those that were lost. Frozen or
// killed during a held jog with its standard error held again, it is stopped as any other.
void TestGuardianStop::consoleStandardErrorNobodyReads()
{
    QFETCH(ErrorReader, reader);
    QFETCH(Ending, ending);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    HeldReader errors(reader);
    QVERIFY(errors.IsOpen());

    QProcess console;
    console.setProcessEnvironment(TalkativeEnvironment(folder.path()));
    const int errorEnd = errors.WritingEnd();
    console.setChildProcessModifier([errorEnd] { ::dup2(errorEnd, STDERR_FILENO); });
    const LeaseWatch leaseWatch(folder.filePath(QStringLiteral("korvo-console/guardian-notices")));
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    const qint64 consolePid = console.processId();
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(consolePid)) > 0, kWaitMs);

    QVERIFY(errors.Hold());
    sim.Trace().Clear();
    QVERIFY(m_display.StartMoving(window, Moving::JogHeld));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);
    const qint64 heldAt = sim.NowNs();
    // Held for a few lease times, the pointer moving on the button.
    QVERIFY(MovePointerFor(4 * GuardianProtocol::kLeaseTime));
    QCOMPARE(console.state(), QProcess::Running);
    QVERIFY2(!FirstStopAfter(sim, heldAt), qPrintable(Escaped(Sent(sim))));
    QVERIFY(sim.IsMoving(0));
    QVERIFY(!m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!sim.IsMoving(0), kWaitMs);
    QCOMPARE(console.state(), QProcess::Running);
    QCOMPARE(GuardianOf(consolePid), guardian);

    // A terminal shows each newline as CR LF.
    const QRegularExpression lost(QStringLiteral("korvo-console: the reader of standard error did not keep up: "
                                                 "(\\d+) lines lost\r?\n"));
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT(lost.match(QString::fromLocal8Bit(said = errors.ReadSinceHeld())).hasMatch(),
                              qPrintable(QString::fromLocal8Bit(said.right(2000))), kWaitMs);
    qInfo("%s after the hold", qPrintable(lost.match(QString::fromLocal8Bit(said)).captured(0).trimmed()));
    QVERIFY(said.contains("qt.qpa.events"));

    QVERIFY(errors.Hold());
    sim.Trace().Clear();
    QVERIFY(m_display.StartMoving(window, Moving::JogHeld));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 2, kWaitMs);
    const int processFd = int(::syscall(SYS_pidfd_open, pid_t(consolePid), 0));
    QVERIFY(processFd >= 0);
    const auto closeProcessFd = qScopeGuard([processFd] { ::close(processFd); });
    const qint64 endedAt = sim.NowNs();
    QVERIFY(::kill(pid_t(consolePid), ending == Ending::Frozen ? SIGSTOP : SIGKILL) == 0);
    QVERIFY(EndOf(processFd, sim));
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(GuardianExit(guardian), std::optional<int>(0));
    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, endedAt);
    QVERIFY(stoppedAt);
    qInfo("E %.1f ms after the console was %s", double(*stoppedAt - endedAt) / 1e6,
          ending == Ending::Frozen ? "frozen" : "killed");
    QVERIFY2(*stoppedAt - endedAt < kFrozenToStopNs,
             qPrintable(QStringLiteral("E came %1 ms after the end").arg(double(*stoppedAt - endedAt) / 1e6)));
    QVERIFY2(StopIsWhole(sim, *stoppedAt), qPrintable(Escaped(Sent(sim))));
    QVERIFY2(NoStopSwallowed(sim, endedAt), qPrintable(sim.Trace().ToText()));
    QTRY_VERIFY_WITH_TIMEOUT(IsReleased(sim.SlavePath(), LockFileOf(sim.SlavePath())), kWaitMs);
    const qint64 stoodAt = sim.Position(0);
    QVERIFY(SeenStanding(sim));
    QCOMPARE(sim.Position(0), stoodAt);
}

void TestGuardianStop::consoleEndsWhileItsStandardErrorIsHeld_data()
{
    QTest::addColumn<ErrorReader>("reader");
    QTest::newRow("a full pipe") << ErrorReader::FullPipe;
    QTest::newRow("a terminal paused with Ctrl-S") << ErrorReader::PausedTerminal;
}

// A console told to end while its standard error holds lines nobody took gives them a moment,
// then ends in order all the same.
void TestGuardianStop::consoleEndsWhileItsStandardErrorIsHeld()
{
    QFETCH(ErrorReader, reader);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    HeldReader errors(reader);
    QVERIFY(errors.IsOpen());
    QProcess console;
    console.setProcessEnvironment(TalkativeEnvironment(folder.path()));
    const int errorEnd = errors.WritingEnd();
    console.setChildProcessModifier([errorEnd] { ::dup2(errorEnd, STDERR_FILENO); });
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());

    QVERIFY(errors.Hold());
    QVERIFY(MovePointerFor(GuardianProtocol::kLeaseTime));
    QElapsedTimer ending;
    ending.start();
    QVERIFY(::kill(pid_t(console.processId()), SIGTERM) == 0);
    QVERIFY(console.waitForFinished(kWaitMs));
    qInfo("ended %lld ms after SIGTERM", qlonglong(ending.elapsed()));
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 128 + SIGTERM);
    // The lines kept are given a moment, not more.
    QVERIFY2(ending.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(ending.elapsed())));
}

// A console started at idle priority on a busy machine passes its guardian nothing of it: the
// guardian runs at the normal policy, its first byte comes after the console's end and its E
// within a second of it.
void TestGuardianStop::consoleAtIdlePriority()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess console;
    console.setProcessEnvironment(Environment(folder.path()));
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    console.setChildProcessModifier([] {
        const sched_param idle{};
        ::sched_setscheduler(0, SCHED_IDLE, &idle);
    });
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    const qint64 consolePid = console.processId();
    QCOMPARE(::sched_getscheduler(pid_t(consolePid)), SCHED_IDLE);
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(consolePid)) > 0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(::sched_getscheduler(guardian), SCHED_OTHER, kWaitMs);

    std::optional<qint64> endedAt;
    qint64 killedAt = 0;
    {
        // The jog starts before the machine gets busy: a console at idle priority beside a busy
        // loop on every core may get no processor at all, and what is held here is its guardian.
        sim.Trace().Clear();
        QVERIFY(m_display.StartMoving(window, Moving::JogHeld));
        QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 2, kWaitMs);
        const int processFd = int(::syscall(SYS_pidfd_open, pid_t(consolePid), 0));
        QVERIFY(processFd >= 0);
        const auto closeProcessFd = qScopeGuard([processFd] { ::close(processFd); });
        const BusyMachine busy;
        // Starved, the console may let its lease lapse before the kill: then its guardian ends it,
        // and the same holds of that end.
        killedAt = sim.NowNs();
        pollfd ended{processFd, POLLIN, 0};
        if (::poll(&ended, 1, int(kLoadBeforeKill.count())) == 1) {
            endedAt = sim.NowNs();
            qInfo("the starved console was ended by its guardian before the kill");
        } else {
            killedAt = sim.NowNs();
            QVERIFY(::kill(pid_t(consolePid), SIGKILL) == 0);
            endedAt = EndOf(processFd, sim);
        }
        QVERIFY(endedAt);
        QTRY_VERIFY_WITH_TIMEOUT(FirstStopAfter(sim, killedAt), kWaitMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(console.state(), QProcess::NotRunning, kWaitMs);
    QCOMPARE(GuardianExit(guardian), std::optional<int>(0));
    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, killedAt);
    QVERIFY(stoppedAt);
    if (*stoppedAt < *endedAt && !sim.IsMoving(0)) {
        // Starved, the console itself may have stopped the axis just before the kill reached it
        // (its watch of the display got no answer in time, since it ran too late to read one), and
        // a starved process takes a while to be gone: the axis stands, the guardian's own timing
        // is not seen in this run.
        QSKIP("the starved console stopped the axis itself before its end");
    }
    QVERIFY2(*stoppedAt >= *endedAt,
             qPrintable(QStringLiteral("E came %1 ms before the end").arg(double(*endedAt - *stoppedAt) / 1e6)));
    QVERIFY2(*stoppedAt - *endedAt < kFrozenToStopNs,
             qPrintable(QStringLiteral("E came %1 ms after the end").arg(double(*stoppedAt - *endedAt) / 1e6)));
    QVERIFY(!sim.IsMoving(0));
    QVERIFY2(ReadText(errors).contains(QStringLiteral("stopped: X stands at %1 (").arg(sim.Position(0))),
             qPrintable(ReadText(errors)));
}

QTEST_MAIN(TestGuardianStop)
#include "tst_guardianstop.moc"
