// A console on a serial server's raw TCP port, under a real X display driven from outside,
// killed during a held jog: its guardian, which shares the connection, sends the stop over TCP,
// polls until the axis stands and releases the line, as it does on a serial device. The server
// is a stand-in that relays to the simulated controller's pseudo-terminal as ser2net does.

#include "tests/app/GuardianWatch.h"
#include "tests/app/XDisplay.h"
#include "tests/link/TcpRelay.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace GuardianWatch;

namespace {

// On a serial device the stop comes within 100 ms of the death; over a network line the
// guardian's wait for a quiet line before it grows by the server's allowance (20 ms, and twice
// the round trip).
constexpr qint64 kStopWithinNs = 250'000'000;

} // namespace

class TestSerialServerDeath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedDuringAJog();

private:
    XDisplay m_display;
};

void TestSerialServerDeath::initTestCase()
{
    // A guardian whose console died comes to this process, which learns how it ended.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
}

void TestSerialServerDeath::killedDuringAJog()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    TcpRelay server;
    QVERIFY(server.Start(sim.SlavePath()));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QProcess console;
    QProcessEnvironment environment = m_display.Environment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.path());
    console.setProcessEnvironment(environment);
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    const QString window = m_display.StartConsole(
        console, sim, QPoint(0, 0), QStringLiteral(KORVO_CONSOLE_PROGRAM),
        {QStringLiteral("--no-settings"), QStringLiteral("--port"), QStringLiteral("1=") + server.Address()});
    QVERIFY(!window.isEmpty());
    QCOMPARE(server.Accepted(), 1);
    const qint64 consolePid = console.processId();
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(consolePid)) > 0, kWaitMs);

    sim.Trace().Clear();
    QVERIFY(m_display.StartMoving(window, Moving::JogHeld));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 3, kWaitMs);
    const qint64 sentBeforeAt = sim.NowNs();
    QString sentBefore = Sent(sim);
    sentBefore.truncate(sentBefore.lastIndexOf(QLatin1Char('\r')) + 1);

    const int processFd = int(::syscall(SYS_pidfd_open, pid_t(consolePid), 0));
    QVERIFY(processFd >= 0);
    const auto closeProcessFd = qScopeGuard([processFd] { ::close(processFd); });
    QVERIFY(::kill(pid_t(consolePid), SIGKILL) == 0);
    pollfd ended{processFd, POLLIN, 0};
    QCOMPARE(::poll(&ended, 1, kWaitMs), 1);
    const qint64 endedAt = sim.NowNs();
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(GuardianExit(guardian), std::optional<int>(0));
    m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    // What the console still sent before it died, then the guardian's stop, its polls until the
    // axis stands, and the position.
    QVERIFY(!sim.IsMoving(0));
    const QString sent = Sent(sim);
    QVERIFY(sent.startsWith(sentBefore));
    const QString after = sent.mid(sentBefore.size());
    QVERIFY2(QRegularExpression(QStringLiteral("^[%?X\r]*E\r(%X\r|E\r)*%X\r\\?X\r$")).match(after).hasMatch(),
             qPrintable(Escaped(after)));
    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, sentBeforeAt);
    QVERIFY(stoppedAt);
    qInfo("E over TCP %.1f ms after the console's death", double(*stoppedAt - endedAt) / 1e6);
    QVERIFY2(*stoppedAt - endedAt < kStopWithinNs,
             qPrintable(QStringLiteral("E came %1 ms after the end").arg(double(*stoppedAt - endedAt) / 1e6)));
    const QString said = ReadText(errors);
    QVERIFY2(
        said.contains(QStringLiteral("korvo-guardian: korvo-console (PID %1) ended with %2 open; stopped: X stands "
                                     "at %3")
                          .arg(consolePid)
                          .arg(server.Address())
                          .arg(sim.Position(0))),
        qPrintable(said));

    // The guardian let the connection go: the server takes the next client.
    QTRY_VERIFY_WITH_TIMEOUT(!server.HasClient(), kWaitMs);
}

QTEST_MAIN(TestSerialServerDeath)
#include "tst_serialserverdeath.moc"
