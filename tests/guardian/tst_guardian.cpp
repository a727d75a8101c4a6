// The guardian of a line, started as the console starts it, against the simulated controller on a
// real pseudo-terminal. While the console lives it sends nothing, and told to leave it ends
// without a byte. When the console goes without telling it, it stops the axes, whatever the dead
// console left unfinished in the controller's buffer, without ever starting a move; then it
// releases the port (exclusive mode, flock, lock file) and says what it did in the trace.

#include "link/guardianclient/LineGuardian.h"
#include "link/line/TcpDevice.h"
#include "link/trace/LinkTrace.h"
#include "plain/GuardianProtocol.h"
#include "plain/LineProtocol.h"
#include "sim/AdapterStandIn.h"
#include "sim/SimEndpoint.h"
#include "tests/guardian/LineRelease.h"
#include "tests/link/TcpRelay.h"
#include "tests/sim/TermiosClient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 20000;
const QByteArray kJog = QByteArrayLiteral("XP9999999L100R200F2000UG");

SimEndpointConfig FastLine()
{
    SimEndpointConfig config;
    config.pacing = false;
    config.keepTrace = true;
    return config;
}

QString Escaped(QByteArray bytes)
{
    return QString::fromLatin1(bytes.replace('\r', "\\r"));
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The console's lock file in the forms other serial programs write, naming a process.
enum class LockForm { Qt, Uucp, PidAlone, PidAndBlank, Binary, PidThenMore };

QByteArray LockContents(LockForm form, pid_t pid)
{
    const QByteArray text = QByteArray::number(qint64(pid));
    const int binary = int(pid);
    switch (form) {
    case LockForm::Qt:
        return text + "\nkorvo-console\nhost\nmachine\n";
    case LockForm::Uucp:
        return text.rightJustified(10, ' ') + "\nkorvo-console\nhost\n";
    case LockForm::PidAlone:
        return text;
    case LockForm::PidAndBlank:
        return text + " korvo-console\n";
    case LockForm::Binary:
        return QByteArray(reinterpret_cast<const char*>(&binary), sizeof binary);
    case LockForm::PidThenMore:
        return text + "\nkorvo-console\n" + QByteArray(5000, 'x') + "\n";
    }
    return {};
}

// What the console holds of an open line, as the serial control holds it: the device opened
// exclusively with its flock, its lock file naming the console's process, its trace; and the
// guardian started for it. The device is the controller's own, or an adapter's in front of it
// with the adapter's latency timer, or a serial server's TCP port ("tcp:HOST:PORT") with the
// server's allowance, held by no lock file. The console's process is a stand-in of the suite's, which
// ends when the console dies.
class GuardedLine
{
public:
    explicit GuardedLine(SimEndpoint& sim, const QString& device = {}, std::chrono::milliseconds latencyTimer = {})
        : m_device(device.isEmpty() ? sim.SlavePath() : device), m_latencyTimer(latencyTimer)
    {
        m_console.start(QStringLiteral("sleep"), {QStringLiteral("3600")});
        if (m_console.waitForStarted(kWaitMs))
            m_consolePid = pid_t(m_console.processId());
    }
    ~GuardedLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_console.kill();
        m_console.waitForFinished(kWaitMs);
    }

    pid_t ConsolePid() const { return m_consolePid; }
    GuardedLine(const GuardedLine&) = delete;
    GuardedLine& operator=(const GuardedLine&) = delete;

    // The lock file in the form Qt Serial Port writes it (PID, program, host, and more), unless
    // another is given.
    bool Open(LockForm lockForm = LockForm::Qt)
    {
        if (m_consolePid == 0 || !m_folder.isValid())
            return false;
        if (TcpAddress::IsTcp(m_device)) {
            CTcpDevice server;
            if (!server.Open(m_device).ok())
                return false;
            m_fd = ::fcntl(server.Descriptor(), F_DUPFD_CLOEXEC, 0);
            if (m_latencyTimer.count() == 0)
                m_latencyTimer = server.HoldsFor();
        } else {
            m_fd = ::open(m_device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(m_fd, TIOCEXCL) != 0)
                return false;
            m_lockFile = m_folder.filePath(QStringLiteral("LCK..") + QFileInfo(m_device).fileName());
            QFile lockFile(m_lockFile);
            if (!lockFile.open(QIODevice::WriteOnly) || lockFile.write(LockContents(lockForm, ConsolePid())) < 0)
                return false;
        }
        if (m_fd < 0)
            return false;
        QString error;
        if (!m_trace.Open(m_folder.filePath(QStringLiteral("trace.txt")), &error))
            return false;

        CLineGuardian::Line line;
        line.lineFd = m_fd;
        line.device = m_device;
        line.latencyTimer = m_latencyTimer;
        line.lockFile = m_lockFile;
        line.traceFd = m_trace.FileDescriptor();
        line.traceOrigin = m_trace.Origin();
        line.console = ConsolePid();
        m_guardian.emplace();
        if (!m_guardian->Start(QStringLiteral(KORVO_GUARDIAN_PROGRAM), line).isEmpty())
            return false;
        m_pid = m_guardian->Pid();
        m_guardian->GuardAxis('X');
        // The guardian has read the console's name and holds its process once it has the
        // process's descriptor: a console that dies from then on is known by both.
        QDeadlineTimer holding(kWaitMs);
        while (!HoldsTheConsole()) {
            if (holding.hasExpired())
                return false;
            QTest::qWait(1);
        }
        return true;
    }

    // What the console writes on the line just before it dies, its answer not waited for.
    bool Write(const QByteArray& bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // The console ends without closing the line: its end of the guardian's socket and its
    // descriptors go with the process, and nothing else.
    void Die()
    {
        m_guardian.reset();
        ::close(std::exchange(m_fd, -1));
        m_trace.Close();
        m_console.kill();
        m_console.waitForFinished(kWaitMs);
    }

    // The console closes the line in order: it tells the guardian to leave, then lets the line go.
    void Close()
    {
        m_guardian->Dismiss();
        ::ioctl(m_fd, TIOCNXCL);
        ::close(std::exchange(m_fd, -1));
    }

    // The guardian's exit status once it has ended, or nothing after the wait.
    std::optional<int> GuardianExit()
    {
        if (m_exit)
            return m_exit;
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            int status = 0;
            const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid) {
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_exit;
            }
            // Dismissed, the console reaps the guardian itself.
            if (ended < 0)
                return m_exit = 0;
            QTest::qWait(5);
        }
        return std::nullopt;
    }

    bool HoldsTheConsole() const
    {
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(m_pid));
        for (const QFileInfo& descriptor : descriptors.entryInfoList(QDir::System | QDir::Files)) {
            if (descriptor.symLinkTarget().contains(QStringLiteral("pidfd")))
                return true;
        }
        return false;
    }

    QString LockFile() const { return m_lockFile; }
    QString TraceFile() const { return m_folder.filePath(QStringLiteral("trace.txt")); }
    bool IsReleased() const { return ::IsReleased(m_device, m_lockFile); }

private:
    const QString m_device;
    std::chrono::milliseconds m_latencyTimer;
    QTemporaryDir m_folder;
    int m_fd = -1; // the device, opened exclusively, with its flock
    LinkTrace m_trace;
    QString m_lockFile;
    std::optional<CLineGuardian> m_guardian;
    QProcess m_console;
    pid_t m_consolePid = 0;
    pid_t m_pid = -1;
    std::optional<int> m_exit;
};

// Characters sent the console's way, each acknowledged, with no carriage return after them: what
// a console killed in the middle of a command leaves in the controller's buffer.
bool SendUnfinished(TermiosClient& client, const QByteArray& characters)
{
    for (const char c : characters) {
        if (!client.Write(QByteArray(1, c)) || client.Read(2) != TermiosClient::kAck)
            return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(LockForm)

class TestGuardian : public QObject
{
    Q_OBJECT

private slots:
    void deathStopsTheAxes_data();
    void deathStopsTheAxes();
    void deathThroughAnAdapter_data();
    void deathThroughAnAdapter();
    void lateAcknowledgementsFoolNoStop_data();
    void lateAcknowledgementsFoolNoStop();
    void orderlyCloseSendsNothing();
    void lineHungUpEndsTheGuardianQuietly();
    void deathOverASerialServerStopsTheAxes();
    void serverClosingEndsTheGuardianQuietly();
    void silentControllerIsGivenUp();
    void lockFileOfEveryFormIsReleased_data();
    void lockFileOfEveryFormIsReleased();
    void latencyTimerNeedsMilliseconds_data();
    void latencyTimerNeedsMilliseconds();
};

void TestGuardian::deathStopsTheAxes_data()
{
    QTest::addColumn<QByteArray>("unfinished");
    QTest::addColumn<bool>("jogging");
    QTest::addColumn<bool>("firstStopLost");

    QTest::newRow("idle, nothing unfinished") << QByteArray() << false << false;
    QTest::newRow("jogging, nothing unfinished") << QByteArray() << true << false;
    QTest::newRow("jogging, % unfinished") << QByteArray("%") << true << true;
    QTest::newRow("jogging, %X unfinished") << QByteArray("%X") << true << true;
    QTest::newRow("jogging, ? unfinished") << QByteArray("?") << true << true;
    QTest::newRow("jogging, ?X unfinished") << QByteArray("?X") << true << true;
    QTest::newRow("jogging, an axis letter unfinished") << QByteArray("X") << true << true;
    QTest::newRow("idle, a whole jog without its CR") << kJog << false << false;
    QTest::newRow("idle, a whole step without its CR") << QByteArray("XP100L100R200F2000DG") << false << false;
    QTest::newRow("idle, a position setting without its CR") << QByteArray("XS77") << false << false;
}

void TestGuardian::deathStopsTheAxes()
{
    QFETCH(QByteArray, unfinished);
    QFETCH(bool, jogging);
    QFETCH(bool, firstStopLost);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    const qint64 standingAt = sim.Position(0);
    {
        TermiosClient console;
        QVERIFY(console.Open(sim.SlavePath()));
        if (jogging) {
            QCOMPARE(console.SendCommand(kJog), TermiosClient::kAck.repeated(kJog.size()));
            QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);
        }
        QVERIFY(SendUnfinished(console, unfinished));
    }
    GuardedLine line(sim);
    QVERIFY(line.Open());
    QVERIFY(IsExclusive(sim.SlavePath()));

    sim.Trace().Clear();
    const qint64 diedAt = sim.NowNs();
    line.Die();
    QCOMPARE(line.GuardianExit(), std::optional<int>(GuardianProtocol::kExitStopped));

    QVERIFY(!sim.IsMoving(0));
    QVERIFY(!sim.IsMoving(1));
    if (!jogging)
        QCOMPARE(sim.Position(0), standingAt);
    // The axis letter that ends whatever the console left unfinished, the stop, the status until
    // the axis stands (the stop again while it moves), the position.
    const QByteArray sent = sim.Trace().HostBytes();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^X\rE\r(%X\r|E\r)*%X\r\\?X\r$")).match(QString::fromLatin1(sent)).hasMatch(),
        qPrintable(Escaped(sent)));
    QVERIFY2(!firstStopLost || sent.count("E\r") >= 2, qPrintable(Escaped(sent)));
    const QVector<TraceEntry> entries = sim.Trace().Entries();
    QVERIFY(!entries.isEmpty());
    QVERIFY2(entries.first().timeNs - diedAt < qint64(100'000'000),
             qPrintable(QStringLiteral("E came %1 ms after the death").arg((entries.first().timeNs - diedAt) / 1e6)));

    QVERIFY(line.IsReleased());
    const QByteArray trace = Contents(line.TraceFile());
    QVERIFY2(trace.contains("H>C  45                      E\n"), trace.constData());
    QVERIFY2(QRegularExpression(
                 QStringLiteral(
                     "!!   korvo-guardian: \\S+ \\(PID %1\\) ended with %2 open; stopped: X stands at %3 \\(E sent ")
                     .arg(line.ConsolePid())
                     .arg(QRegularExpression::escape(sim.SlavePath()))
                     .arg(sim.Position(0)))
                 .match(QString::fromLatin1(trace))
                 .hasMatch(),
             trace.constData());
}

void TestGuardian::deathThroughAnAdapter_data()
{
    QTest::addColumn<int>("timerMs");
    QTest::addColumn<QByteArray>("unfinished");

    for (const int timerMs : {0, 2, 8, 16}) {
        for (const char* unfinished : {"%", "%X", "?", "?X"})
            QTest::addRow("%d ms, %s unfinished", timerMs, unfinished) << timerMs << QByteArray(unfinished);
    }
}

// Through an adapter that holds the controller's answers for its latency timer, at 9600 baud, the
// console dies during a jog right after writing the last character of an unfinished query: its
// acknowledgement is still held in the adapter when the guardian takes over. The guardian waits
// it out, as long as the timer the console told it, and its stop is clean.
void TestGuardian::deathThroughAnAdapter()
{
    QFETCH(int, timerMs);
    QFETCH(QByteArray, unfinished);

    SimEndpointConfig paced = FastLine();
    paced.pacing = true;
    SimEndpoint sim(paced);
    QVERIFY(sim.Start());
    AdapterStandIn adapter;
    QString error;
    QVERIFY2(adapter.Start(sim.SlavePath(), std::chrono::milliseconds(timerMs), &error), qPrintable(error));
    {
        TermiosClient console;
        QVERIFY(console.Open(adapter.SlavePath()));
        QCOMPARE(console.SendCommand(kJog), TermiosClient::kAck.repeated(kJog.size()));
        QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);
        QVERIFY(SendUnfinished(console, unfinished.chopped(1)));
    }
    GuardedLine line(sim, adapter.SlavePath(), std::chrono::milliseconds(timerMs));
    QVERIFY(line.Open());

    sim.Trace().Clear();
    QVERIFY(line.Write(unfinished.right(1)));
    line.Die();
    QCOMPARE(line.GuardianExit(), std::optional<int>(GuardianProtocol::kExitStopped));

    QVERIFY(!sim.IsMoving(0));
    // The console's last character reaches the controller unless the guardian found it still in
    // the driver, which throws it away.
    const QByteArray sent = sim.Trace().HostBytes();
    QVERIFY2(QRegularExpression(QStringLiteral("^%1?X\rE\r(%X\r|E\r)*%X\r\\?X\r$")
                                    .arg(QRegularExpression::escape(QString::fromLatin1(unfinished.right(1)))))
                 .match(QString::fromLatin1(sent))
                 .hasMatch(),
             qPrintable(Escaped(sent)));
    QVERIFY(line.IsReleased());
    const QByteArray trace = Contents(line.TraceFile());
    QVERIFY2(trace.contains(") ended with " + adapter.SlavePath().toLocal8Bit() + " open; stopped: X stands at "),
             trace.constData());
}

void TestGuardian::lateAcknowledgementsFoolNoStop_data()
{
    QTest::addColumn<int>("ackDelayMs");
    QTest::addColumn<QByteArray>("unfinished");

    for (const int delayMs : {15, 45, 100}) {
        for (const char* unfinished : {"", "%", "%X", "?", "?X"})
            QTest::addRow("%d ms late, %s unfinished", delayMs, *unfinished ? unfinished : "nothing")
                << delayMs << QByteArray(unfinished);
    }
}

// A controller whose acknowledgements come late (a slow controller, a serial server that holds
// bytes back): the console dies during a jog right after writing a character whose
// acknowledgement is still on its way. That late acknowledgement passes for the one of the
// guardian's next character, and every answer after it comes one behind; the guardian's stop is
// not swallowed, nothing but a status reply is read as one, and the axis is said to stand only
// when it does.
void TestGuardian::lateAcknowledgementsFoolNoStop()
{
    QFETCH(int, ackDelayMs);
    QFETCH(QByteArray, unfinished);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    sim.Faults().SetAckDelay(std::chrono::milliseconds(ackDelayMs));
    {
        TermiosClient console;
        QVERIFY(console.Open(sim.SlavePath()));
        QCOMPARE(console.SendCommand(kJog), TermiosClient::kAck.repeated(kJog.size()));
        QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);
        if (!unfinished.isEmpty())
            QVERIFY(SendUnfinished(console, unfinished.chopped(1)));
    }
    GuardedLine line(sim);
    QVERIFY(line.Open());

    sim.Trace().Clear();
    if (!unfinished.isEmpty())
        QVERIFY(line.Write(unfinished.right(1)));
    const qint64 diedAt = sim.NowNs();
    line.Die();
    QCOMPARE(line.GuardianExit(), std::optional<int>(GuardianProtocol::kExitStopped));

    const QVector<TraceEntry> entries = sim.Trace().Entries();
    const auto firstStop = std::find_if(entries.begin(), entries.end(), [](const TraceEntry& entry) {
        return entry.direction == TraceDirection::HostToController && entry.byte == 'E';
    });
    QVERIFY(firstStop != entries.end());
    QVERIFY2(firstStop->timeNs - diedAt < qint64(500'000'000),
             qPrintable(QStringLiteral("E came %1 ms after the death").arg((firstStop->timeNs - diedAt) / 1e6)));
    // The first stop is taken whole: no command the controller did not know swallowed it.
    for (const TraceNote& note : sim.Trace().Notes())
        QVERIFY2(!note.text.contains(QLatin1Char('E')), qPrintable(note.text));

    // The axis stands, as the suite's own query finds it once the line is free.
    const qint64 stoodAt = sim.Position(0);
    TermiosClient asker;
    QVERIFY(asker.Open(sim.SlavePath()));
    QCOMPARE(asker.SendCommand("%X"), TermiosClient::kAck.repeated(2));
    const QByteArray status = asker.Read(2);
    QCOMPARE(status.size(), 2);
    QVERIFY2(!(quint8(status[0]) & KorvoLine::kStatusBitMoving), qPrintable(Escaped(sim.Trace().HostBytes())));
    QCOMPARE(sim.Position(0), stoodAt);
    const QByteArray trace = Contents(line.TraceFile());
    QVERIFY2(trace.contains("stopped: X stands at " + QByteArray::number(stoodAt) + " ("), trace.constData());
}

// A console that lives speaks on the line undisturbed; its orderly close sends the guardian away
// without a byte, and leaves the line's release to the console.
void TestGuardian::orderlyCloseSendsNothing()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    TermiosClient console;
    QVERIFY(console.Open(sim.SlavePath()));
    GuardedLine line(sim);
    QVERIFY(line.Open());
    QCOMPARE(console.SendCommand("%X"), QByteArray(">\r>\r"));
    QCOMPARE(console.Read(2), QByteArray("\0\r", 2));

    sim.Trace().Clear();
    line.Close();
    QCOMPARE(line.GuardianExit(), std::optional<int>(GuardianProtocol::kExitStopped));
    QCOMPARE(sim.Trace().HostBytes(), QByteArray());
    QVERIFY(QFileInfo::exists(line.LockFile()));
}

// A line that hangs up (an adapter pulled out) leaves nothing to guard: the guardian ends at once,
// quietly, while the console lives on to show the loss itself.
void TestGuardian::lineHungUpEndsTheGuardianQuietly()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    GuardedLine line(sim);
    QVERIFY(line.Open());
    sim.Trace().Clear();
    sim.Faults().Unplug();
    QCOMPARE(line.GuardianExit(), std::optional<int>(GuardianProtocol::kExitStopped));
    QCOMPARE(sim.Trace().HostBytes(), QByteArray());
    QVERIFY2(!Contents(line.TraceFile()).contains("korvo-guardian"), Contents(line.TraceFile()).constData());
}

// The guardian of a serial server's connection: what the dead console left unsent goes out, what
// the connection received is read and thrown away, and the stop goes over the same connection.
void TestGuardian::deathOverASerialServerStopsTheAxes()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    TcpRelay server;
    QVERIFY(server.Start(sim.SlavePath()));
    GuardedLine line(sim, server.Address());
    QVERIFY(line.Open());
    QTRY_VERIFY_WITH_TIMEOUT(server.HasClient(), kWaitMs);

    sim.Trace().Clear();
    const qint64 diedAt = sim.NowNs();
    line.Die();
    QCOMPARE(line.GuardianExit(), std::optional<int>(GuardianProtocol::kExitStopped));
    const QByteArray sent = sim.Trace().HostBytes();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^X\rE\r(%X\r|E\r)*%X\r\\?X\r$")).match(QString::fromLatin1(sent)).hasMatch(),
        qPrintable(Escaped(sent)));
    const QVector<TraceEntry> entries = sim.Trace().Entries();
    QVERIFY(!entries.isEmpty());
    qInfo("the guardian's first byte over TCP %.1f ms after the death", (entries.first().timeNs - diedAt) / 1e6);
    QVERIFY2(entries.first().timeNs - diedAt < qint64(250'000'000),
             qPrintable(QStringLiteral("X came %1 ms after the death").arg((entries.first().timeNs - diedAt) / 1e6)));
    const QByteArray trace = Contents(line.TraceFile());
    QVERIFY2(
        trace.contains(QStringLiteral("ended with %1 open; stopped: X stands at").arg(server.Address()).toLatin1()),
        trace.constData());
    // The connection is let go with the guardian.
    QTRY_VERIFY_WITH_TIMEOUT(!server.HasClient(), kWaitMs);
}

// A server that closes the connection is a line hung up: nothing to stop, nothing sent.
void TestGuardian::serverClosingEndsTheGuardianQuietly()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    TcpRelay server;
    QVERIFY(server.Start(sim.SlavePath()));
    GuardedLine line(sim, server.Address());
    QVERIFY(line.Open());
    QTRY_VERIFY_WITH_TIMEOUT(server.HasClient(), kWaitMs);
    sim.Trace().Clear();
    server.CloseClient();
    QCOMPARE(line.GuardianExit(), std::optional<int>(GuardianProtocol::kExitStopped));
    QCOMPARE(sim.Trace().HostBytes(), QByteArray());
    QVERIFY2(!Contents(line.TraceFile()).contains("korvo-guardian"), Contents(line.TraceFile()).constData());
}

// A controller that answers nothing is given up after a few seconds, and said so; the port is
// released all the same.
void TestGuardian::silentControllerIsGivenUp()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    GuardedLine line(sim);
    QVERIFY(line.Open());
    sim.Faults().SetSilent(true);

    line.Die();
    QCOMPARE(line.GuardianExit(), std::optional<int>(GuardianProtocol::kExitGaveUp));
    QVERIFY(line.IsReleased());
    const QByteArray trace = Contents(line.TraceFile());
    QVERIFY2(trace.contains("gave up after") && trace.contains("the controller does not answer"), trace.constData());
    QVERIFY(sim.Trace().HostBytes().startsWith("X"));
}

void TestGuardian::lockFileOfEveryFormIsReleased_data()
{
    QTest::addColumn<LockForm>("form");
    QTest::newRow("UUCP's: ten characters, program, host") << LockForm::Uucp;
    QTest::newRow("the PID alone") << LockForm::PidAlone;
    QTest::newRow("the PID and a blank") << LockForm::PidAndBlank;
    QTest::newRow("a binary int") << LockForm::Binary;
    QTest::newRow("the PID, then more than a KiB") << LockForm::PidThenMore;
}

// The console's lock file in every form that names the console's process to the console itself:
// the guardian takes it over and, the line released, removes it.
void TestGuardian::lockFileOfEveryFormIsReleased()
{
    QFETCH(LockForm, form);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    GuardedLine line(sim);
    QVERIFY(line.Open(form));

    line.Die();
    QCOMPARE(line.GuardianExit(), std::optional<int>(GuardianProtocol::kExitStopped));
    QVERIFY2(!QFileInfo::exists(line.LockFile()), Contents(line.LockFile()).constData());
    QVERIFY(line.IsReleased());
}

void TestGuardian::latencyTimerNeedsMilliseconds_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("not a number") << QStringLiteral("16ms");
    QTest::newRow("negative") << QStringLiteral("-1");
    QTest::newRow("empty") << QString();
}

// A timer the guardian cannot read is refused before anything else, as every option is.
void TestGuardian::latencyTimerNeedsMilliseconds()
{
    QFETCH(QString, value);

    QProcess guardian;
    guardian.start(QStringLiteral(KORVO_GUARDIAN_PROGRAM),
                   {QString::fromLatin1(GuardianProtocol::kLatencyTimerOption), value});
    QVERIFY(guardian.waitForFinished(kWaitMs));
    QCOMPARE(guardian.exitCode(), GuardianProtocol::kExitUsage);
    QVERIFY2(guardian.readAllStandardError().contains("--latency-timer-ms needs milliseconds"),
             "the guardian names the option");
}

QTEST_MAIN(TestGuardian)
#include "tst_guardian.moc"
