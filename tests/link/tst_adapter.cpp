// USB-serial adapters as the serial control meets them: low latency asked of the driver at every
// opening, with every other serial setting left as it was, and an opening that goes on the same
// way whatever the driver answers; the adapter and its latency timer read from sysfs under every
// name of the device; and the few words that tell the operator about it.

#include "tests/link/PtyFixture.h"
#include "tests/link/SysfsTree.h"

#include "link/QuietLine.h"
#include "link/SerialAdapter.h"

#include <QTest>

#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/serial.h>
#include <sys/ioctl.h>

Q_DECLARE_METATYPE(std::optional<std::chrono::milliseconds>)
Q_DECLARE_METATYPE(SerialAdapter)

namespace {

using namespace std::chrono_literals;

// What a driver answers to TIOCGSERIAL and TIOCSSERIAL.
enum class Driver {
    FtdiSio,             // ftdi_sio to a user without root: only the user's flags may change
    FtdiSioLowLatency,   // the same, with low latency already set
    NoSerialInfo,        // a pseudo-terminal, socat or ser2net line: ENOTTY
    RefusesSettings,     // a driver that reads its settings but takes none: EINVAL
    PseudoTerminal,      // no stand-in: the pseudo-terminal's own ioctl
};

// The stand-in driver's state and what it was asked, for one test at a time.
struct FakeDriver {
    Driver kind = Driver::FtdiSio;
    serial_struct held{};
    std::vector<unsigned long> requests;
    int refusals = 0;
};
FakeDriver g_driver;

serial_struct FtdiSettings(bool lowLatency)
{
    serial_struct settings{};
    settings.type = PORT_16550A;
    settings.line = 0;
    settings.flags = int(ASYNC_SKIP_TEST | ASYNC_AUTO_IRQ | (lowLatency ? ASYNC_LOW_LATENCY : 0));
    settings.xmit_fifo_size = 256;
    settings.baud_base = 3000000;
    settings.custom_divisor = 0;
    settings.close_delay = 50;
    settings.closing_wait = 3000;
    return settings;
}

// ftdi_sio's rule for a user without root: anything but the user's flags changed is EPERM.
bool OnlyUserFlagsChanged(const serial_struct& before, const serial_struct& after)
{
    serial_struct masked = after;
    masked.flags = before.flags;
    return std::memcmp(&masked, &before, sizeof masked) == 0
           && ((unsigned(before.flags) ^ unsigned(after.flags)) & ~unsigned(ASYNC_USR_MASK)) == 0;
}

int FakeSerialInfo(int, unsigned long request, serial_struct* info)
{
    g_driver.requests.push_back(request);
    if (g_driver.kind == Driver::NoSerialInfo) {
        errno = ENOTTY;
        return -1;
    }
    if (request == TIOCGSERIAL) {
        *info = g_driver.held;
        return 0;
    }
    if (g_driver.kind == Driver::RefusesSettings || !OnlyUserFlagsChanged(g_driver.held, *info)) {
        ++g_driver.refusals;
        errno = g_driver.kind == Driver::RefusesSettings ? EINVAL : EPERM;
        return -1;
    }
    g_driver.held = *info;
    return 0;
}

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
    QTest::newRow("ftdi_sio has it already") << int(Driver::FtdiSioLowLatency) << QList<unsigned long>{TIOCGSERIAL}
                                             << true;
    QTest::newRow("no serial settings (ENOTTY)") << int(Driver::NoSerialInfo) << QList<unsigned long>{TIOCGSERIAL}
                                                 << false;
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

    g_driver = {};
    g_driver.kind = Driver(driver);
    g_driver.held = FtdiSettings(g_driver.kind == Driver::FtdiSioLowLatency);
    const serial_struct before = g_driver.held;

    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    if (g_driver.kind != Driver::PseudoTerminal)
        comm.UseSerialInfoCall(&FakeSerialInfo);
    MapPort(comm, 1, pty.SlavePath());
    const CommOpenResult opened = comm.SetPortOpen(true);
    QVERIFY2(opened.ok(), qPrintable(opened.text));

    QCOMPARE(QList<unsigned long>(g_driver.requests.begin(), g_driver.requests.end()), requests);
    QCOMPARE(g_driver.refusals, g_driver.kind == Driver::RefusesSettings ? 1 : 0);
    if (g_driver.kind != Driver::PseudoTerminal) {
        QCOMPARE(bool(g_driver.held.flags & ASYNC_LOW_LATENCY), lowLatencyAfter);
        serial_struct others = g_driver.held;
        others.flags = int(unsigned(others.flags) & ~unsigned(ASYNC_LOW_LATENCY));
        serial_struct othersBefore = before;
        othersBefore.flags = int(unsigned(othersBefore.flags) & ~unsigned(ASYNC_LOW_LATENCY));
        QVERIFY(std::memcmp(&others, &othersBefore, sizeof others) == 0);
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
    QTest::newRow("FTDI with low latency") << SerialAdapter{usbSerial, ftdi, 1ms} << QStringLiteral("FTDI, latency 1 ms");
    QTest::newRow("FTDI at its default") << SerialAdapter{usbSerial, ftdi, 16ms}
                                         << QStringLiteral("FTDI, latency 16 ms") + advice;
    QTest::newRow("FTDI at 2 ms") << SerialAdapter{usbSerial, ftdi, 2ms} << QStringLiteral("FTDI, latency 2 ms") + advice;
    QTest::newRow("CH340") << SerialAdapter{usbSerial, QStringLiteral("ch341"), none} << QStringLiteral("CH340/CH341");
    QTest::newRow("CP210x") << SerialAdapter{usbSerial, QStringLiteral("cp210x"), none} << QStringLiteral("CP210x");
    QTest::newRow("USB modem device") << SerialAdapter{QStringLiteral("usb"), QStringLiteral("cdc_acm"), none}
                                      << QStringLiteral("USB modem (ACM)");
    QTest::newRow("another USB adapter") << SerialAdapter{usbSerial, QStringLiteral("ch9344"), none}
                                         << QStringLiteral("ch9344");
    QTest::newRow("built-in port") << SerialAdapter{QStringLiteral("serial-base"), QStringLiteral("port"), none}
                                   << QString();
    QTest::newRow("older built-in port") << SerialAdapter{QStringLiteral("platform"), QStringLiteral("serial8250"), none}
                                         << QString();
    QTest::newRow("a timer without a driver") << SerialAdapter{QString(), QString(), 1ms} << QStringLiteral("latency 1 ms");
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
