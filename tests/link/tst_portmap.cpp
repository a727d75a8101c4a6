#include "link/PortMap.h"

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
};

void TestPortMap::defaultDevice_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");

#ifdef Q_OS_WIN
    QTest::newRow("port 1") << 1 << "COM1";
    QTest::newRow("port 5") << 5 << "COM5";
#else
    QTest::newRow("port 1") << 1 << "/dev/ttyS0";
    QTest::newRow("port 2") << 2 << "/dev/ttyS1";
    QTest::newRow("port 5") << 5 << "/dev/ttyS4";
#endif
    QTest::newRow("port 0") << 0 << QString();
    QTest::newRow("port 6") << 6 << QString();
    QTest::newRow("port -1") << -1 << QString();
}

void TestPortMap::defaultDevice()
{
    QFETCH(int, port);
    QFETCH(QString, device);

    QCOMPARE(PortMap::DefaultDevice(port), device);
    QCOMPARE(PortMap().DeviceFor(port), device);
    QCOMPARE(PortMap::IsValidPort(port), !device.isEmpty());
}

void TestPortMap::mapReplacesOnlyItsPort()
{
    PortMap ports;
    QVERIFY(ports.Map(3, QStringLiteral("/dev/pts/7")));
    QCOMPARE(ports.DeviceFor(3), QStringLiteral("/dev/pts/7"));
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
    QCOMPARE(ports.DeviceFor(port), PortMap::DefaultDevice(port));
    for (int valid = PortMap::kFirstPort; valid <= PortMap::kLastPort; ++valid)
        QCOMPARE(ports.DeviceFor(valid), PortMap::DefaultDevice(valid));
}

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
