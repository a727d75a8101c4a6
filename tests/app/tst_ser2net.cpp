// The console on a port mapped to the raw TCP port of a real ser2net, configured as the
// operator's guide shows, in front of the simulated controller's pseudo-terminal: a jog, a
// console killed during a jog whose guardian stops the axis through the server, and a server
// that dies and comes back on the same port.

#include "tests/app/GuardianWatch.h"
#include "tests/app/KilledOverServer.h"
#include "tests/app/XDisplay.h"
#include "tests/console/ConsoleHarness.h"

#include "link/line/MSComm.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace GuardianWatch;

namespace {

constexpr int kPatienceMs = 10000;

const QString kTransmissionError = QStringLiteral("Commport character string transmission error");
const QString kServerClosed = QStringLiteral("the serial server closed the connection");

// A TCP port of the loopback that nothing listens on, for the server to take.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether a connection to this port of the loopback is taken; it is closed at once.
bool Connects(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return taken;
}

// ser2net in the foreground, serving one serial device on a raw TCP port of the loopback with
// the guide's configuration. No UUCP lock file: a server killed by the suite leaves none behind
// for the pseudo-terminal's next owner.
class Ser2net
{
public:
    ~Ser2net() { Kill(); }

    // Writes the configuration and starts the server; true once it takes connections.
    bool Start(const QString& device, int port)
    {
        if (!m_folder.isValid())
            return false;
        m_port = port;
        const QString config = m_folder.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("connection: &korvo\n"
                                  "    accepter: tcp(nodelay),127.0.0.1,%1\n"
                                  "    connector: serialdev,%2,9600n81,local\n"
                                  "    options:\n"
                                  "      kickolduser: true\n"
                                  "      chardelay: false\n")
                       .arg(port)
                       .arg(device)
                       .toLocal8Bit());
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral("ser2net"),
                        {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"), QStringLiteral("-P"),
                         m_folder.filePath(QStringLiteral("ser2net.pid")), QStringLiteral("-c"), config});
        if (!m_process.waitForStarted()) {
            qWarning("ser2net: %s", qPrintable(m_process.errorString()));
            return false;
        }
        return AwaitListening();
    }

    void Kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished();
    }

    QString Address() const { return QStringLiteral("tcp:127.0.0.1:%1").arg(m_port); }

private:
    // Ready when a connection is taken; the probe's own is let go at once.
    bool AwaitListening()
    {
        QDeadlineTimer deadline(kPatienceMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            if (Connects(m_port))
                return true;
            // Until the next try, or the server's end.
            m_process.waitForFinished(10);
        }
        qWarning("ser2net did not take connections on port %d", m_port);
        return false;
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
};

QString PortTip(ConsoleHarness& h)
{
    return h.Control(IDC_COMBO_COMMPORT)->toolTip();
}

} // namespace

class TestSer2net : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jogThroughTheServer();
    void consoleKilledDuringAJog();
    void serverKilledAndStartedAgain();

private:
    XDisplay m_display;
};

void TestSer2net::initTestCase()
{
    // A guardian whose console died comes to this process, which learns how it ended.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
}

// The line carries through ser2net exactly what it carries on a serial device: the opening
// refresh, the jog's move, its refresh, and the stop.
void TestSer2net::jogThroughTheServer()
{
    Ser2net server;
    ConsoleHarness h;
    h.BeforeConsole([&](const QString& line) {
        if (!server.Start(line, FreePort()))
            return false;
        h.Ports().Map(1, server.Address());
        return true;
    });
    h.UseGuardian(QStringLiteral(KORVO_GUARDIAN_PROGRAM));
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    QCOMPARE(console.Comm().GetDevice(), server.Address());
    QVERIFY(console.Comm().Guardian().IsRunning());
    QCOMPARE(h.Sent(), QStringLiteral("X\r%X\r?X\r"));
    h.ClearLine();

    h.PressJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(h.Sent().count(QStringLiteral("?X\r")) >= 3, kPatienceMs);
    QVERIFY(h.Sim().IsMoving(0));
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(!console.IsTimerRunning(console.TimerId()), kPatienceMs);
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QVERIFY(!h.Sim().IsMoving(0));
    QCOMPARE(h.Position(), QString::number(h.Sim().Position(0)));

    const QString sent = h.Sent();
    const QString move = QStringLiteral("XP9999999L100R200F2000UG\r");
    QVERIFY2(sent.startsWith(move), qPrintable(sent));
    const qsizetype stop = sent.indexOf(QStringLiteral("E\r"));
    QVERIFY2(stop > 0, qPrintable(sent));
    QCOMPARE(sent.mid(move.size(), stop - move.size()).remove(QStringLiteral("%X\r?X\r")), QString());
    QVERIFY2(sent.mid(stop + 2).remove(QStringLiteral("%X\r")) == QStringLiteral("?X\r"), qPrintable(sent));
}

// The console killed during a held jog: its guardian's stop goes out through ser2net, it polls
// until the axis stands, and it says so.
void TestSer2net::consoleKilledDuringAJog()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    Ser2net server;
    QVERIFY(server.Start(sim.SlavePath(), FreePort()));
    KilledOverServer::KillDuringAJog(m_display, sim, server.Address(), "through ser2net");
}

// ser2net killed while the console waits: a lost line in the pulled adapter's words; the server
// started again on the same port, choosing the port again connects again.
void TestSer2net::serverKilledAndStartedAgain()
{
    Ser2net server;
    Ser2net again;
    const int port = FreePort();
    QString line;
    ConsoleHarness h;
    h.BeforeConsole([&](const QString& device) {
        line = device;
        if (!server.Start(device, port))
            return false;
        h.Ports().Map(1, server.Address());
        return true;
    });
    h.UseGuardian(QStringLiteral(KORVO_GUARDIAN_PROGRAM));
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();

    server.Kill();
    QTRY_COMPARE_WITH_TIMEOUT(h.Status(), kTransmissionError, kPatienceMs);
    QCOMPARE(console.Comm().GetLineState(), CommLineState::Lost);
    QVERIFY(!console.Comm().GetPortOpen());
    QCOMPARE(PortTip(h), QStringLiteral("Port 1: %1: line lost (%2); choose port 1 again to open it")
                             .arg(server.Address(), kServerClosed));
    QTRY_VERIFY_WITH_TIMEOUT(!console.Comm().Guardian().IsRunning(), kPatienceMs);
    QCOMPARE(h.Sent(), QString());

    QVERIFY(again.Start(line, port));
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sent(), QStringLiteral("X\r%X\r?X\r"), kPatienceMs);
    QVERIFY(console.Comm().GetPortOpen());
    QVERIFY(console.IsLinkOk());
    QVERIFY(console.Comm().Guardian().IsRunning());
}

QTEST_MAIN(TestSer2net)
#include "tst_ser2net.moc"
