// A port chosen through a USB adapter that holds the controller's answers for its latency timer,
// on a stand-in for the adapter between the console and the simulated controller at 9600 baud:
// another program left the start of a query in the controller's buffer, and the console's
// opening still closes it and shows the controller as it stands, at every timer, because its
// waits for a quiet line grow with the timer the system shows. The port list names the adapter
// and its timer, and the opening is the same whatever the driver answers to the request for low
// latency.

#include "tests/console/ConsoleHarness.h"
#include "tests/link/FakeSerialDriver.h"
#include "tests/link/SysfsTree.h"
#include "tests/sim/TermiosClient.h"

#include "sim/AdapterStandIn.h"

#include <QtTest>

namespace {

using namespace std::chrono_literals;

// Long enough for an acknowledgement through the slowest stand-in.
constexpr int kAckPatienceMs = 2000;

} // namespace

class TestAdapterOpening : public QObject
{
    Q_OBJECT

private slots:
    void dirtyLineOpensClean_data();
    void dirtyLineOpensClean();
    void openingWhateverTheDriverAnswers_data();
    void openingWhateverTheDriverAnswers();
};

void TestAdapterOpening::dirtyLineOpensClean_data()
{
    QTest::addColumn<int>("timerMs");
    QTest::addColumn<QByteArray>("unfinished");
    QTest::addColumn<QString>("adapter");

    const QString advice = QStringLiteral(": ask your administrator for the udev rule in the README");
    const struct {
        int timerMs;
        QString adapter;
    } timers[] = {
        {0, QString()},
        {2, QStringLiteral("; FTDI, latency 2 ms") + advice},
        {8, QStringLiteral("; FTDI, latency 8 ms") + advice},
        {16, QStringLiteral("; FTDI, latency 16 ms") + advice},
    };
    for (const auto& timer : timers) {
        for (const char* unfinished : {"%", "%X", "?", "?X"}) {
            QTest::addRow("%d ms, %s unfinished", timer.timerMs, unfinished)
                << timer.timerMs << QByteArray(unfinished) << timer.adapter;
        }
    }
}

// The axis letter closes the unfinished query into one the controller answers; that answer comes
// through the adapter up to a timer late, and the opening waits it out before the status query,
// whose acknowledgement it would otherwise be taken for.
void TestAdapterOpening::dirtyLineOpensClean()
{
    QFETCH(int, timerMs);
    QFETCH(QByteArray, unfinished);
    QFETCH(QString, adapter);

    SimEndpointConfig paced = ConsoleHarness::FastLine();
    paced.pacing = true;
    SimEndpoint controller(paced);
    QVERIFY(controller.Start());
    controller.SetPosition(0, 777);
    AdapterStandIn standIn;
    QString error;
    QVERIFY2(standIn.Start(controller.SlavePath(), std::chrono::milliseconds(timerMs), &error), qPrintable(error));
    SysfsTree sysfs;
    if (timerMs > 0)
        QVERIFY(sysfs.Add(standIn.SlavePath(), QStringLiteral("usb-serial"), QStringLiteral("ftdi_sio"),
                          std::chrono::milliseconds(timerMs)));
    {
        TermiosClient earlier;
        QVERIFY(earlier.Open(standIn.SlavePath()));
        for (const char c : unfinished) {
            QVERIFY(earlier.Write(QByteArray(1, c)));
            QCOMPARE(earlier.Read(2, kAckPatienceMs), TermiosClient::kAck);
        }
    }

    ConsoleHarness h;
    h.Ports().Map(2, standIn.SlavePath());
    h.UseSysfs(sysfs.Root());
    QVERIFY(h.Start());
    controller.Trace().Clear();
    h.Choose(IDC_COMBO_COMMPORT, 1);

    QCOMPARE(QString::fromLatin1(controller.Trace().HostBytes()), QStringLiteral("X\r%X\r?X\r"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QStringLiteral("777"));
    QVERIFY(h.Console().IsLinkOk());
    QCOMPARE(h.Control(IDC_COMBO_COMMPORT)->toolTip(),
             QStringLiteral("Port 2: %1 (from the command line)%2").arg(standIn.SlavePath(), adapter));
}

void TestAdapterOpening::openingWhateverTheDriverAnswers_data()
{
    QTest::addColumn<int>("driver");
    QTest::addColumn<int>("timerMs"); // what sysfs then shows, 0 for nothing
    QTest::addColumn<QString>("adapter");

    QTest::newRow("ftdi_sio takes it") << int(Driver::FtdiSio) << 1 << QStringLiteral("; FTDI, latency 1 ms");
    QTest::newRow("no serial settings (ENOTTY)") << int(Driver::NoSerialInfo) << 0 << QString();
    QTest::newRow("settings refused (EINVAL)")
        << int(Driver::RefusesSettings) << 16
        << QStringLiteral("; FTDI, latency 16 ms: ask your administrator for the udev rule in the README");
}

// The console asks before its first exchange; whether the driver takes it, has no such setting or
// refuses it, the opening refresh goes out byte for byte the same and shows the controller.
void TestAdapterOpening::openingWhateverTheDriverAnswers()
{
    QFETCH(int, driver);
    QFETCH(int, timerMs);
    QFETCH(QString, adapter);

    FakeSerialDriver& fake = FakeSerialDriver::Current();
    fake = {};
    fake.kind = Driver(driver);
    fake.held = FakeSerialDriver::FtdiSettings(false);
    ConsoleHarness h;
    h.UseSerialInfoCall(&FakeSerialDriver::Call);
    SysfsTree sysfs;
    h.UseSysfs(sysfs.Root());
    QVERIFY(h.Start());
    // The simulated controller's line is known once it runs; the port is chosen again to open it
    // as the adapter it now stands for.
    if (timerMs > 0)
        QVERIFY(sysfs.Add(h.Sim().SlavePath(), QStringLiteral("usb-serial"), QStringLiteral("ftdi_sio"),
                          std::chrono::milliseconds(timerMs)));
    h.Sim().Trace().Clear();
    h.Choose(IDC_COMBO_COMMPORT, 0);

    QVERIFY(!fake.requests.empty());
    QCOMPARE(fake.requests.front(), (unsigned long)TIOCGSERIAL);
    QCOMPARE(h.Sent(), QStringLiteral("X\r%X\r?X\r"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QVERIFY(h.Console().IsLinkOk());
    QCOMPARE(h.Control(IDC_COMBO_COMMPORT)->toolTip(),
             QStringLiteral("Port 1: %1 (from the command line)%2").arg(h.Sim().SlavePath(), adapter));
}

QTEST_MAIN(TestAdapterOpening)
#include "tst_adapteropening.moc"
