/*
 * Checks the table that gives each serial port number its device path, its origin and a
 * description of that origin. Each test builds its own PortMap, so no state passes between them
 * and they may run in any order. A lookup falls back to the static default until a mapping is
 * accepted, and the tests compare against that fallback to show which ports a call left alone. The
 * data functions supply the rows that QFETCH reads by column name.
 */
#include "link/portmap/PortMap.h"

#include <QTest>

class TestPortMap : public QObject
{
    Q_OBJECT

private slots:
    void defaultDevice_data();
    void defaultDevice();
    void mapReplacesOnlyItsPort();
    void refusals_data();
    void refusals();
    void origins_data();
    void origins();
    void overlayWins();
};

void TestPortMap::defaultDevice_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");

    QTest::newRow("port 1") << 1 << "/dev/ttyS0";
    QTest::newRow("port 2") << 2 << "/dev/ttyS1";
    // Device numbers start at 0 and ports at 1, so port 2 is ttyS1 and the last port is
    // ttyS(kLastPort - 1).
    QTest::newRow("the last port") << PortMap::kLastPort << QStringLiteral("/dev/ttyS%1").arg(PortMap::kLastPort - 1);
    QTest::newRow("port 0") << 0 << QString();
    QTest::newRow("the port after the last") << PortMap::kLastPort + 1 << QString();
    QTest::newRow("port -1") << -1 << QString();
}

void TestPortMap::defaultDevice()
{
    QFETCH(int, port);
    QFETCH(QString, device);

    QCOMPARE(PortMap::DefaultDevice(port), device);
    QCOMPARE(PortMap().DeviceFor(port), device);
    // An empty expected device also marks the row's port as invalid, so no separate column is
    // needed.
    QCOMPARE(PortMap::IsValidPort(port), !device.isEmpty());
}

void TestPortMap::mapReplacesOnlyItsPort()
{
    PortMap ports;
    QVERIFY(ports.Map(3, QStringLiteral("/dev/pts/7")));
    QCOMPARE(ports.DeviceFor(3), QStringLiteral("/dev/pts/7"));
    // Mapping a port again succeeds and replaces the earlier device; it is not refused as a
    // duplicate.
    QVERIFY(ports.Map(3, QStringLiteral("/dev/ttyUSB0")));
    QCOMPARE(ports.DeviceFor(3), QStringLiteral("/dev/ttyUSB0"));

    for (int port : {1, 2, 4, 5})
        QCOMPARE(ports.DeviceFor(port), PortMap::DefaultDevice(port));

    const PortMap copy = ports;
    QCOMPARE(copy.DeviceFor(3), QStringLiteral("/dev/ttyUSB0"));
}

void TestPortMap::refusals_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");

    QTest::newRow("port 0") << 0 << "/dev/pts/7";
    // Holds only while kLastPort is below 6; raising the limit means moving this row.
    QTest::newRow("port 6") << 6 << "/dev/pts/7";
    QTest::newRow("port -3") << -3 << "/dev/pts/7";
    QTest::newRow("port 32767") << 32767 << "/dev/pts/7";
    QTest::newRow("empty device") << 2 << QString();
}

void TestPortMap::refusals()
{
    QFETCH(int, port);
    QFETCH(QString, device);

    PortMap ports;
    QVERIFY(!ports.Map(port, device));
    // For a port out of range both sides are empty; for port 2 with the empty device both are
    // /dev/ttyS1.
    QCOMPARE(ports.DeviceFor(port), PortMap::DefaultDevice(port));
    // A refused call must not land on a neighbouring port either, as clamping 6 to the last port
    // would.
    for (int valid = PortMap::kFirstPort; valid <= PortMap::kLastPort; ++valid)
        QCOMPARE(ports.DeviceFor(valid), PortMap::DefaultDevice(valid));
}

// Must stand at global scope and ahead of the first column or QFETCH of this type.
Q_DECLARE_METATYPE(PortOrigin)

void TestPortMap::origins_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<PortOrigin>("origin");
    QTest::addColumn<QString>("description");

    QTest::newRow("not mapped") << false << PortOrigin::Default << "default";
    QTest::newRow("file") << true << PortOrigin::File << "from /home/op/.config/korvo-console/ports.conf";
    QTest::newRow("command line") << true << PortOrigin::CommandLine << "from the command line";
    QTest::newRow("simulator") << true << PortOrigin::Simulator << "the simulated controller";
}

void TestPortMap::origins()
{
    QFETCH(bool, mapped);
    QFETCH(PortOrigin, origin);
    QFETCH(QString, description);

    PortMap ports;
    // The path is passed for every mapped row, but only the File description may show it.
    if (mapped)
        QVERIFY(ports.Map(2, QStringLiteral("/dev/ttyUSB0"), origin,
                          QStringLiteral("/home/op/.config/korvo-console/ports.conf")));
    QCOMPARE(ports.OriginOf(2), origin);
    QCOMPARE(ports.DescribeOrigin(2), description);
    QCOMPARE(ports.OriginOf(3), PortOrigin::Default);
    QCOMPARE(ports.DescribeOrigin(3), QStringLiteral("default"));
}

// The command line's mappings are laid over the file's: where both map a port the command line
// wins, the file's other ports stay.
void TestPortMap::overlayWins()
{
    PortMap file;
    QVERIFY(file.Map(1, QStringLiteral("/dev/ttyUSB0"), PortOrigin::File, QStringLiteral("ports.conf")));
    QVERIFY(file.Map(2, QStringLiteral("/dev/ttyUSB1"), PortOrigin::File, QStringLiteral("ports.conf")));
    PortMap commandLine;
    // With no origin given, a mapping counts as CommandLine, which the check on port 2 below
    // relies on.
    QVERIFY(commandLine.Map(2, QStringLiteral("/dev/pts/4")));
    QVERIFY(commandLine.Map(3, QStringLiteral("/dev/pts/5")));

    // Changes the left-hand map in place; port 4, mapped in neither, stays at its default.
    file.Overlay(commandLine);
    QCOMPARE(file.DeviceFor(1), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(file.DescribeOrigin(1), QStringLiteral("from ports.conf"));
    QCOMPARE(file.DeviceFor(2), QStringLiteral("/dev/pts/4"));
    QCOMPARE(file.OriginOf(2), PortOrigin::CommandLine);
    QCOMPARE(file.DeviceFor(3), QStringLiteral("/dev/pts/5"));
    QCOMPARE(file.DeviceFor(4), PortMap::DefaultDevice(4));
    QCOMPARE(file.OriginOf(4), PortOrigin::Default);
}

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
