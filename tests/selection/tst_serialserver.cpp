// The console on a port mapped to a serial server's raw TCP port ("tcp:HOST:PORT"), through a
// stand-in that relays to the simulated controller's pseudo-terminal as ser2net does: the same
// lock-step dialogue on the controller's line as on a serial device, no lock file, a guardian on
// the connection, the server's close as a lost line, and the opening's failures in the port
// list's words.

#include "tests/console/ConsoleHarness.h"
#include "tests/link/TcpRelay.h"
#include "tests/selection/SelectionFixture.h"

#include "link/line/MSComm.h"
#include "link/neighbours/LockFile.h"

#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kTransmissionError = QStringLiteral("Commport character string transmission error");
const QString kCommunicationError = QStringLiteral("Commport communication error");
const QString kStopNotConfirmed = QStringLiteral("The stop is not confirmed: stop the axis at the machine");
const QString kServerClosed = QStringLiteral("the serial server closed the connection");

constexpr int kPatienceMs = 10000;

QString PortTip(ConsoleHarness& h)
{
    return h.Control(IDC_COMBO_COMMPORT)->toolTip();
}

// The controller's answers to a command sent the lock-step way: '>' CR for every character.
QByteArray Acknowledged(const QByteArray& command)
{
    QByteArray answers;
    for (qsizetype i = 0; i < command.size(); ++i)
        answers += ">\r";
    return answers;
}

// A TCP port of the loopback that nothing listens on.
int ClosedPort()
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

enum class Activity { Idle, JogHeld, StepAwaited };

} // namespace

Q_DECLARE_METATYPE(Activity)

class TestSerialServer : public QObject
{
    Q_OBJECT

private slots:
    void jogOverTheServer();
    void serverClosesTheConnection_data();
    void serverClosesTheConnection();
    void refusedOpening();
};

// Through the server the controller's line carries exactly what it carries on a serial device:
// the opening refresh, the jog's move, its refresh, and the stop, each character acknowledged
// before the next. The port takes no lock file, and its guardian shares the connection.
void TestSerialServer::jogOverTheServer()
{
    TcpRelay server;
    ConsoleHarness h;
    h.UseSerialServer(&server);
    h.UseGuardian(QStringLiteral(KORVO_GUARDIAN_PROGRAM));
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    QCOMPARE(server.Accepted(), 1);
    QCOMPARE(console.Comm().GetDevice(), server.Address());
    QVERIFY(console.Comm().Guardian().IsRunning());
    QVERIFY(QDir(CLockFile::Folder()).entryList(QDir::Files).isEmpty());
    QVERIFY2(PortTip(h).startsWith(QStringLiteral("Port 1: %1 (from the command line); serial server; the line's "
                                                  "settings are the server's")
                                       .arg(server.Address())),
             qPrintable(PortTip(h)));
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

    // The move, then status and position pairs, then the stop and its own status polls until
    // the axis stands, and the position.
    const QString sent = h.Sent();
    const QString move = QStringLiteral("XP9999999L100R200F2000UG\r");
    QVERIFY2(sent.startsWith(move), qPrintable(sent));
    const qsizetype stop = sent.indexOf(QStringLiteral("E\r"));
    QVERIFY2(stop > 0, qPrintable(sent));
    QCOMPARE(sent.mid(move.size(), stop - move.size()).remove(QStringLiteral("%X\r?X\r")), QString());
    QVERIFY2(sent.mid(stop + 2).remove(QStringLiteral("%X\r")) == QStringLiteral("?X\r"), qPrintable(sent));

    // Every character was acknowledged before the next went: the controller answered each
    // command character with '>' CR, each status query with its byte and each position query
    // with its reply.
    const QByteArray answered = h.Sim().Trace().ControllerBytes();
    QVERIFY2(answered.startsWith(Acknowledged("XP9999999L100R200F2000UG")), answered.constData());
}

void TestSerialServer::serverClosesTheConnection_data()
{
    QTest::addColumn<Activity>("activity");
    QTest::addColumn<QString>("status");

    QTest::newRow("idle") << Activity::Idle << kTransmissionError;
    QTest::newRow("continuous jog held") << Activity::JogHeld << kTransmissionError;
    QTest::newRow("step move awaited") << Activity::StepAwaited << kCommunicationError;
}

// The server closes the connection while the console does what the row says: the window tells
// it as a pulled adapter's loss, the guardian leaves, nothing more goes out, and choosing the
// port again connects again.
void TestSerialServer::serverClosesTheConnection()
{
    QFETCH(Activity, activity);
    QFETCH(QString, status);

    TcpRelay server;
    ConsoleHarness h;
    h.UseSerialServer(&server);
    h.UseGuardian(QStringLiteral(KORVO_GUARDIAN_PROGRAM));
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    const pid_t guardian = console.Comm().Guardian().Pid();
    QVERIFY(guardian > 0);
    if (activity == Activity::StepAwaited) {
        h.Click(IDC_RADIO_STEP);
        h.Type(IDC_EDIT_PULSE, QStringLiteral("20000"));
    }
    h.ClearLine();

    // The server closes the connection once the move's first refresh is over: looked at every few
    // milliseconds from the event loop (from inside the wait for a step's end), that is just
    // after it.
    QTimer closeWhenDue;
    closeWhenDue.setInterval(2);
    QObject::connect(&closeWhenDue, &QTimer::timeout, &closeWhenDue, [&] {
        const QString sent = h.Sent();
        if (activity != Activity::Idle && sent.indexOf(QStringLiteral("?X\r"), sent.indexOf(QStringLiteral("G\r"))) < 0)
            return;
        closeWhenDue.stop();
        server.CloseClient();
    });
    closeWhenDue.start();
    if (activity != Activity::Idle)
        h.PressJog(IDC_BUTTON_PLUS);
    if (activity == Activity::StepAwaited)
        h.ReleaseJog(IDC_BUTTON_PLUS);

    QTRY_COMPARE_WITH_TIMEOUT(h.Status(), status, kPatienceMs);
    QCOMPARE(console.Comm().GetLineState(), CommLineState::Lost);
    QVERIFY(!console.Comm().GetPortOpen());
    const QString tip = PortTip(h);
    const QString lost = QStringLiteral("Port 1: %1: line lost (").arg(server.Address());
    const QString again = QStringLiteral("; choose port 1 again to open it");
    if (activity == Activity::Idle)
        QCOMPARE(tip, lost + kServerClosed + QLatin1Char(')') + again);
    else
        QVERIFY2(tip.startsWith(lost) && tip.endsWith(again), qPrintable(tip));
    QVERIFY(!console.Comm().Guardian().IsRunning());
    QTRY_VERIFY_WITH_TIMEOUT(::kill(guardian, 0) != 0 && errno == ESRCH, kPatienceMs);

    const QString sentAtLoss = h.Sent();
    if (activity == Activity::JogHeld) {
        // The stop cannot reach the controller: the operator is sent to the machine.
        h.ReleaseJog(IDC_BUTTON_PLUS);
        QTRY_VERIFY_WITH_TIMEOUT(!console.IsTimerRunning(console.TimerId()), kPatienceMs);
        QCOMPARE(h.Status(), kStopNotConfirmed);
    }
    if (activity == Activity::StepAwaited)
        QTRY_VERIFY_WITH_TIMEOUT(h.Enabled(IDC_BUTTON_PLUS), kPatienceMs);
    QCOMPARE(h.Sent(), sentAtLoss);
    QCOMPARE(server.Accepted(), 1);

    // Choosing the port again is a new connection, and the line works.
    h.ClearLine();
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.Accepted(), 2, kPatienceMs);
    QVERIFY(console.Comm().GetPortOpen());
    QTRY_COMPARE_WITH_TIMEOUT(h.Sent(), QStringLiteral("X\r%X\r?X\r"), kPatienceMs);
    QVERIFY(console.IsLinkOk());
}

// A server that takes no connection: the port list says so in the opening's words, and the
// console stays as for a port that cannot be opened.
void TestSerialServer::refusedOpening()
{
    ConsoleHarness h;
    const QString address = QStringLiteral("tcp:127.0.0.1:%1").arg(ClosedPort());
    h.Ports().Map(1, address);
    QVERIFY(h.Start());
    QVERIFY(!h.Console().IsLinkOk());
    QCOMPARE(PortTip(h), QStringLiteral("Port 1: %1: connection refused; nothing takes connections on that TCP port "
                                        "(is the serial server's port set up for raw TCP?) (from the command line)")
                             .arg(address));
}

QTEST_MAIN(TestSerialServer)
#include "tst_serialserver.moc"
