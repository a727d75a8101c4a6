// USB-serial adapters as the serial control meets them: low latency asked of the driver at every
// opening, with every other serial setting left as it was, and an opening that goes on the same
// way whatever the driver answers; the adapter and its latency timer read from sysfs under every
// name of the device; and the few words that tell the operator about it.

#include "tests/link/FakeSerialDriver.h"
#include "tests/link/PtyFixture.h"
#include "tests/link/SysfsTree.h"

#include "link/line/SerialAdapter.h"
#include "plain/QuietLine.h"

#include <QTest>

#include <linux/serial.h>
#include <sys/ioctl.h>

Q_DECLARE_METATYPE(std::optional<std::chrono::milliseconds>)
Q_DECLARE_METATYPE(SerialAdapter)

namespace {

using namespace std::chrono_literals;

} // namespace

class TestAdapter : public QObject
{
    Q_OBJECT

private slots:
    void lowLatencyAskedAtOpening_data();
    void lowLatencyAskedAtOpening();
    void adapterReadFromSysfs_data();
    void adapterReadFromSysfs();
    void sysfsFolderOfAPseudoTerminal();
    void adapterDescribed_data();
    void adapterDescribed();
    void quietWindowsGrowWithTheTimer_data();
    void quietWindowsGrowWithTheTimer();
    void consoleWaitsLongerAfterAFailure_data();
    void consoleWaitsLongerAfterAFailure();
};

void TestAdapter::lowLatencyAskedAtOpening_data()
{
    QTest::addColumn<int>("driver");
    QTest::addColumn<QList<unsigned long>>("requests");
    QTest::addColumn<bool>("lowLatencyAfter");

    const QList<unsigned long> getThenSet{TIOCGSERIAL, TIOCSSERIAL};
    QTest::newRow("ftdi_sio takes it") << int(Driver::FtdiSio) << getThenSet << true;
    QTest::newRow("ftdi_sio has it already")
        << int(Driver::FtdiSioLowLatency) << QList<unsigned long>{TIOCGSERIAL} << true;
    QTest::newRow("no serial settings (ENOTTY)")
        << int(Driver::NoSerialInfo) << QList<unsigned long>{TIOCGSERIAL} << false;
    QTest::newRow("settings refused (EINVAL)") << int(Driver::RefusesSettings) << getThenSet << false;
    QTest::newRow("a pseudo-terminal's own answer") << int(Driver::PseudoTerminal) << QList<unsigned long>{} << false;
}

// Every opening asks the driver for low latency before the first exchange, changing nothing else
// it holds (ftdi_sio's EPERM rule would refuse the request otherwise), and whatever the driver
// answers, the opening succeeds and the line carries the same bytes with the same settings.
void TestAdapter::lowLatencyAskedAtOpening()
{
    QFETCH(int, driver);
    QFETCH(QList<unsigned long>, requests);
    QFETCH(bool, lowLatencyAfter);

    FakeSerialDriver& fake = FakeSerialDriver::Current();
    fake = {};
    fake.kind = Driver(driver);
    fake.held = FakeSerialDriver::FtdiSettings(fake.kind == Driver::FtdiSioLowLatency);
    const serial_struct before = fake.held;

    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    if (fake.kind != Driver::PseudoTerminal)
        comm.UseSerialInfoCall(&FakeSerialDriver::Call);
    MapPort(comm, 1, pty.SlavePath());
    const CommOpenResult opened = comm.SetPortOpen(true);
    QVERIFY2(opened.ok(), qPrintable(opened.text));

    QCOMPARE(QList<unsigned long>(fake.requests.begin(), fake.requests.end()), requests);
    QCOMPARE(fake.refusals, fake.kind == Driver::RefusesSettings ? 1 : 0);
    if (fake.kind != Driver::PseudoTerminal) {
        QCOMPARE(bool(fake.held.flags & ASYNC_LOW_LATENCY), lowLatencyAfter);
        QVERIFY(FakeSerialDriver::SameBesidesFlags(fake.held, before));
        QCOMPARE(FakeSerialDriver::ChangedFlags(fake.held, before) & ~unsigned(ASYNC_LOW_LATENCY), 0u);
    }

    // The opening sends nothing; the line is raw 8N1 at 9600 and carries the bytes as they are.
    QCOMPARE(pty.Read(1, 50), QByteArray());
    const termios line = pty.SlaveTermios();
    QCOMPARE(cfgetospeed(&line), speed_t(B9600));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QVERIFY(comm.SetOutput(QByteArrayLiteral("%X\r")));
    QCOMPARE(pty.Read(3), QByteArrayLiteral("%X\r"));
    QVERIFY(pty.Write(QByteArrayLiteral("\x80\r")));
    QVERIFY(comm.WaitForInput(std::chrono::milliseconds(kTimeoutMs)));
    QTRY_COMPARE(comm.GetInBufferCount(), short(2));
    QCOMPARE(comm.GetInput(), QByteArrayLiteral("\x80\r"));
}

void TestAdapter::adapterReadFromSysfs_data()
{
    QTest::addColumn<QString>("bus");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<std::optional<std::chrono::milliseconds>>("latencyTimer");

    const QString usbSerial = QStringLiteral("usb-serial");
    QTest::newRow("FTDI at 1 ms") << usbSerial << QStringLiteral("ftdi_sio") << std::optional(1ms);
    QTest::newRow("FTDI at 16 ms") << usbSerial << QStringLiteral("ftdi_sio") << std::optional(16ms);
    QTest::newRow("CP210x, no timer") << usbSerial << QStringLiteral("cp210x")
                                      << std::optional<std::chrono::milliseconds>();
    QTest::newRow("USB modem device") << QStringLiteral("usb") << QStringLiteral("cdc_acm")
                                      << std::optional<std::chrono::milliseconds>();
}

// The adapter is found under the device's real name whatever name it was given: a stable
// /dev/serial/by-id/ link leads to the same entry as the node itself.
void TestAdapter::adapterReadFromSysfs()
{
    QFETCH(QString, bus);
    QFETCH(QString, driver);
    QFETCH(std::optional<std::chrono::milliseconds>, latencyTimer);

    QTemporaryDir dev;
    QVERIFY(dev.isValid());
    const QString node = dev.filePath(QStringLiteral("ttyUSB0"));
    const QString stableName = dev.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    QFile nodeFile(node);
    QVERIFY(nodeFile.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(node, stableName));
    SysfsTree sysfs;
    QVERIFY(sysfs.Add(node, bus, driver, latencyTimer));
    QVERIFY(QFile::exists(sysfs.Root() + QStringLiteral("/class/tty/ttyUSB0/device/driver")));

    for (const QString& name : {node, stableName}) {
        const SerialAdapter adapter = ReadSerialAdapter(name, sysfs.Root());
        QCOMPARE(adapter.bus, bus);
        QCOMPARE(adapter.driver, driver);
        QCOMPARE(adapter.latencyTimer, latencyTimer);
        QCOMPARE(adapter.HoldsFor(), latencyTimer.value_or(0ms));
    }
    const SerialAdapter unknown = ReadSerialAdapter(dev.filePath(QStringLiteral("ttyUSB1")), sysfs.Root());
    QVERIFY(unknown.bus.isEmpty());
    QVERIFY(unknown.driver.isEmpty());
    QCOMPARE(unknown.latencyTimer, std::optional<std::chrono::milliseconds>());
    QCOMPARE(unknown.HoldsFor(), 0ms);
}

// Sysfs names a tty by its path under /dev with '!' for '/'.
void TestAdapter::sysfsFolderOfAPseudoTerminal()
{
    Pty pty;
    QVERIFY(pty.IsValid());
    const QString number = pty.SlavePath().section(u'/', -1);
    QCOMPARE(SysfsHardwareFolder(pty.SlavePath(), QStringLiteral("/fixture")),
             QStringLiteral("/fixture/class/tty/pts!%1/device").arg(number));
    QCOMPARE(SysfsHardwareFolder(pty.SlavePath()), QStringLiteral("/sys/class/tty/pts!%1/device").arg(number));
    QCOMPARE(ReadSerialAdapter(pty.SlavePath()).HoldsFor(), 0ms);
}

void TestAdapter::adapterDescribed_data()
{
    QTest::addColumn<SerialAdapter>("adapter");
    QTest::addColumn<QString>("text");

    const QString usbSerial = QStringLiteral("usb-serial");
    const QString ftdi = QStringLiteral("ftdi_sio");
    const std::optional<std::chrono::milliseconds> none;
    const QString advice = QStringLiteral(": ask your administrator for the udev rule in the README");
    QTest::newRow("FTDI with low latency")
        << SerialAdapter{usbSerial, ftdi, 1ms} << QStringLiteral("FTDI, latency 1 ms");
    QTest::newRow("FTDI at its default") << SerialAdapter{usbSerial, ftdi, 16ms}
                                         << QStringLiteral("FTDI, latency 16 ms") + advice;
    QTest::newRow("FTDI at 2 ms") << SerialAdapter{usbSerial, ftdi, 2ms}
                                  << QStringLiteral("FTDI, latency 2 ms") + advice;
    QTest::newRow("CH340") << SerialAdapter{usbSerial, QStringLiteral("ch341"), none} << QStringLiteral("CH340/CH341");
    QTest::newRow("CP210x") << SerialAdapter{usbSerial, QStringLiteral("cp210x"), none} << QStringLiteral("CP210x");
    QTest::newRow("USB modem device") << SerialAdapter{QStringLiteral("usb"), QStringLiteral("cdc_acm"), none}
                                      << QStringLiteral("USB modem (ACM)");
    QTest::newRow("another USB adapter") << SerialAdapter{usbSerial, QStringLiteral("ch9344"), none}
                                         << QStringLiteral("ch9344");
    QTest::newRow("built-in port") << SerialAdapter{QStringLiteral("serial-base"), QStringLiteral("port"), none}
                                   << QString();
    QTest::newRow("older built-in port") << SerialAdapter{QStringLiteral("platform"), QStringLiteral("serial8250"),
                                                          none}
                                         << QString();
    QTest::newRow("a timer without a driver")
        << SerialAdapter{QString(), QString(), 1ms} << QStringLiteral("latency 1 ms");
    QTest::newRow("nothing known") << SerialAdapter{} << QString();
}

void TestAdapter::adapterDescribed()
{
    QFETCH(SerialAdapter, adapter);
    QFETCH(QString, text);

    QCOMPARE(DescribeAdapter(adapter), text);
}

void TestAdapter::quietWindowsGrowWithTheTimer_data()
{
    QTest::addColumn<int>("timerMs");
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<int>("consoleLimitMs");
    QTest::addColumn<int>("stopLimitMs");

    // A direct line, and a timer nobody knows, wait as they always have.
    QTest::newRow("direct line") << 0 << 10 << 100 << 50;
    QTest::newRow("a timer below nothing") << -5 << 10 << 100 << 50;
    QTest::newRow("FTDI with low latency") << 1 << 11 << 102 << 52;
    QTest::newRow("FTDI at its default") << 16 << 26 << 132 << 82;
}

// The quiet window outlasts the timer by the direct line's own, and the limits leave room for an
// answer a timer late and the longer quiet after it.
void TestAdapter::quietWindowsGrowWithTheTimer()
{
    QFETCH(int, timerMs);
    QFETCH(int, quietMs);
    QFETCH(int, consoleLimitMs);
    QFETCH(int, stopLimitMs);

    const std::chrono::milliseconds timer(timerMs);
    QCOMPARE(QuietLine::ForConsole(timer).quiet.count(), quietMs);
    QCOMPARE(QuietLine::ForConsole(timer).limit.count(), consoleLimitMs);
    QCOMPARE(QuietLine::ForStop(timer).quiet.count(), quietMs);
    QCOMPARE(QuietLine::ForStop(timer).limit.count(), stopLimitMs);
}

void TestAdapter::consoleWaitsLongerAfterAFailure_data()
{
    QTest::addColumn<int>("timerMs");
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<int>("limitMs");

    QTest::newRow("direct line") << 0 << 50 << 250;
    QTest::newRow("FTDI at its default") << 16 << 66 << 330;
}

// After a failed exchange the console lets late answers pass for a longer quiet, five of them at
// most, which the adapter's timer lengthens as well.
void TestAdapter::consoleWaitsLongerAfterAFailure()
{
    QFETCH(int, timerMs);
    QFETCH(int, quietMs);
    QFETCH(int, limitMs);

    const QuietLine::Window window = QuietLine::ForConsole(std::chrono::milliseconds(timerMs), 50ms);
    QCOMPARE(window.quiet.count(), quietMs);
    QCOMPARE(window.limit.count(), limitMs);
}

QTEST_GUILESS_MAIN(TestAdapter)
#include "tst_adapter.moc"
