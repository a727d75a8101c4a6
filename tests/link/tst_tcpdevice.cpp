// The device under the serial port control for a serial server's raw TCP port, on loopback
// sockets the suite owns: the address a port is mapped to, the connection's options (what makes
// a dead server a lost line within seconds), the opening's failures in the operator's words, and
// how a connection the server ends is told.

#include "link/line/TcpAddress.h"
#include "link/line/TcpDevice.h"
#include "link/neighbours/OpenDiagnosis.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening socket on the loopback; its port, and whether it takes connections at all.
class Listener
{
public:
    explicit Listener(int backlog = 4)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        if (backlog >= 0)
            ::listen(m_fd, backlog);
    }
    ~Listener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    QString Address() const { return QStringLiteral("tcp:127.0.0.1:%1").arg(m_port); }
    int Accept() const { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int m_fd = -1;
    int m_port = 0;
};

int Option(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
}

} // namespace

class TestTcpDevice : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void connectionHasItsOptions();
    void refusedConnection();
    void unansweredConnectionTimesOut();
    void unknownHostIsSaidInTime();
    void connectionErrorTexts_data();
    void connectionErrorTexts();
    void serverEndingTheConnection_data();
    void serverEndingTheConnection();
};

void TestTcpDevice::addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("name") << "tcp:controller-host:3333" << true << "controller-host" << 3333;
    QTest::newRow("IPv4") << "tcp:10.0.0.5:4001" << true << "10.0.0.5" << 4001;
    QTest::newRow("IPv6 in brackets") << "tcp:[fe80::1]:4001" << true << "fe80::1" << 4001;
    QTest::newRow("highest port") << "tcp:host:65535" << true << "host" << 65535;
    QTest::newRow("no port") << "tcp:host" << false << "" << 0;
    QTest::newRow("empty port") << "tcp:host:" << false << "" << 0;
    QTest::newRow("no host") << "tcp::4001" << false << "" << 0;
    QTest::newRow("port 0") << "tcp:host:0" << false << "" << 0;
    QTest::newRow("port too high") << "tcp:host:65536" << false << "" << 0;
    QTest::newRow("signed port") << "tcp:host:+4001" << false << "" << 0;
    QTest::newRow("IPv6 without brackets") << "tcp:fe80::1:4001" << false << "" << 0;
    QTest::newRow("a device path") << "/dev/ttyUSB0" << false << "" << 0;
}

void TestTcpDevice::addresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);

    const std::optional<TcpAddress> address = TcpAddress::Parse(text);
    QCOMPARE(address.has_value(), valid);
    if (address) {
        QCOMPARE(address->host, host);
        QCOMPARE(int(address->port), port);
    }
    CTcpDevice device;
    const std::optional<CommOpenResult> refused = device.CheckBeforeOpening(text);
    QCOMPARE(!refused.has_value(), valid);
    if (refused)
        QCOMPARE(refused->text,
                 text + QStringLiteral(": not a serial server's address; expected tcp:HOST:PORT with PORT 1 to 65535"));
}

// The options that make each small write go out at once, and a server that stops answering a
// lost line: probed after a second of quiet, given up after three unanswered probes, or after
// three seconds with bytes unacknowledged.
void TestTcpDevice::connectionHasItsOptions()
{
    const Listener server;
    CTcpDevice device;
    QVERIFY(!device.TakesLockFile());
    const CommOpenResult opened = device.Open(server.Address());
    QVERIFY2(opened.ok(), qPrintable(opened.text));
    const int fd = device.Descriptor();
    QVERIFY(fd >= 0);
    QCOMPARE(Option(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    QCOMPARE(Option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(Option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 1);
    QCOMPARE(Option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 1);
    QCOMPARE(Option(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
    QCOMPARE(Option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 3000);
    // Non-blocking, as a tty of the control's is.
    QVERIFY(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    // The quiet-line waits allow for what the server holds back, and for the network.
    QVERIFY(device.HoldsFor() >= CTcpDevice::kServerHolds);
    // The serial settings are the server's: nothing to set, nothing refused.
    QVERIFY(device.Apply(*LineSettings::Parse(QStringLiteral("9600,N,8,1")), QStringLiteral("9600,N,8,1")).ok());
    device.Close();
    QCOMPARE(device.Descriptor(), -1);
}

void TestTcpDevice::refusedConnection()
{
    QString address;
    {
        const Listener closed(-1); // bound, never listening: the port refuses
        address = closed.Address();
        CTcpDevice device;
        const CommOpenResult opened = device.Open(address);
        QCOMPARE(opened.error, CommOpenError::Unreachable);
        QVERIFY2(opened.text.startsWith(address + QStringLiteral(": connection refused")), qPrintable(opened.text));
        QCOMPARE(device.Descriptor(), -1);
    }
}

// A server whose queue of connections is full drops the next one's handshake: the connection is
// never made, and the opening gives up at its time-out.
void TestTcpDevice::unansweredConnectionTimesOut()
{
    const Listener full(0);
    CTcpDevice first;
    QVERIFY(first.Open(full.Address()).ok());

    CTcpDevice device;
    QElapsedTimer took;
    took.start();
    const CommOpenResult opened = device.Open(full.Address());
    const qint64 ms = took.elapsed();
    QCOMPARE(opened.error, CommOpenError::Unreachable);
    QCOMPARE(opened.text, full.Address() + QStringLiteral(": timed out: the serial server did not answer within 3 s"));
    QVERIFY2(ms >= CTcpDevice::kConnectTimeout.count() - 50 && ms < CTcpDevice::kConnectTimeout.count() + 1000,
             qPrintable(QStringLiteral("gave up after %1 ms").arg(ms)));
}

// A name that no resolver knows (.invalid never resolves) is said as such, or, with a resolver
// that does not answer, as a time-out: never later than the connection's time-out.
void TestTcpDevice::unknownHostIsSaidInTime()
{
    const QString address = QStringLiteral("tcp:no-such-host.invalid:4001");
    CTcpDevice device;
    QElapsedTimer took;
    took.start();
    const CommOpenResult opened = device.Open(address);
    QVERIFY(took.elapsed() < CTcpDevice::kConnectTimeout.count() + 1000);
    QCOMPARE(opened.error, CommOpenError::Unreachable);
    QVERIFY2(opened.text.startsWith(address + QStringLiteral(": unknown host no-such-host.invalid ("))
                 || opened.text.startsWith(address + QStringLiteral(": timed out")),
             qPrintable(opened.text));
}

void TestTcpDevice::connectionErrorTexts_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("ECONNREFUSED")
        << ECONNREFUSED
        << "connection refused; nothing takes connections on that TCP port (is the serial server's port set up for raw "
           "TCP?)";
    QTest::newRow("EHOSTUNREACH") << EHOSTUNREACH << "no route to the serial server; check its address and the network";
    QTest::newRow("ENETUNREACH") << ENETUNREACH << "no route to the serial server; check its address and the network";
    QTest::newRow("ETIMEDOUT") << ETIMEDOUT << "timed out: the serial server did not answer";
    QTest::newRow("another") << EACCES << "cannot connect: Permission denied";
}

void TestTcpDevice::connectionErrorTexts()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    const CommOpenResult result = OpenDiagnosis::ConnectionError(QStringLiteral("tcp:host:4001"), error);
    QCOMPARE(result.error, CommOpenError::Unreachable);
    QCOMPARE(result.text, QStringLiteral("tcp:host:4001: ") + text);
}

// The server's close and its reset end the line, each said for what it is.
void TestTcpDevice::serverEndingTheConnection_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("loss");
    QTest::newRow("closed") << false << "the serial server closed the connection";
    QTest::newRow("reset") << true << "the serial server reset the connection";
}

void TestTcpDevice::serverEndingTheConnection()
{
    QFETCH(bool, reset);
    QFETCH(QString, loss);

    const Listener server;
    CTcpDevice device;
    QVERIFY(device.Open(server.Address()).ok());
    const int client = server.Accept();
    QVERIFY(client >= 0);
    QCOMPARE(::send(client, ">\r", 2, 0), ssize_t(2));
    if (reset) {
        const linger abort{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(client);

    QByteArray received;
    TtyReadOutcome outcome = TtyReadOutcome::Read;
    for (int look = 0; look < 100 && outcome == TtyReadOutcome::Read; ++look) {
        pollfd readable{device.Descriptor(), POLLIN, 0};
        QVERIFY(::poll(&readable, 1, 1000) == 1);
        outcome = device.Read([&](const char* bytes, std::size_t count) { received.append(bytes, qsizetype(count)); });
    }
    QCOMPARE(outcome, TtyReadOutcome::HungUp);
    if (!reset)
        QCOMPARE(received, QByteArray(">\r"));
    QCOMPARE(device.DescribeLoss(CLineDevice::Loss::HungUp), loss);
}

QTEST_GUILESS_MAIN(TestTcpDevice)
#include "tst_tcpdevice.moc"
