// The operator's port map file: where it is, what its lines map, and the lines it cannot read,
// which are reported with their numbers and left out while the rest of the file still counts.

#include "app/PortMapFile.h"
#include "app/PortMapping.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using PortDevices = QMap<int, QString>;
// The alias is needed because the comma in QMap<int, QString> would split the macro's argument in
// two. The declaration lets the map be a column of test data.
Q_DECLARE_METATYPE(PortDevices)

class TestPortMapFile : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data();
    void mapping();
    void fileLines_data();
    void fileLines();
    void missingFileMapsNothing();
    void unreadableFile_data();
    void unreadableFile();
    void whereTheFileIs_data();
    void whereTheFileIs();
};

// Each refused text expects port 0, even where its number was readable, as in "4=", so a caller
// cannot take a port from a mapping that failed.
void TestPortMapFile::mapping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("problem");

    QTest::newRow("port 1") << "1=/dev/ttyUSB0" << 1 << "/dev/ttyUSB0"
                            << "";
    // Blanks around the number, the = and the device are dropped.
    QTest::newRow("the last port, blanks around")
        << QStringLiteral(" %1 = /dev/serial/by-id/usb-x ").arg(PortMap::kLastPort) << PortMap::kLastPort
        << "/dev/serial/by-id/usb-x"
        << "";
    QTest::newRow("leading zero") << "02=/dev/ttyS9" << 2 << "/dev/ttyS9"
                                  << "";
    // Only the first = divides the text; later ones belong to the device.
    QTest::newRow("= inside the device") << "3=/dev/a=b" << 3 << "/dev/a=b"
                                         << "";
    QTest::newRow("no =") << "/dev/ttyUSB0" << 0 << ""
                          << "expected N=DEVICE, not '/dev/ttyUSB0'";
    QTest::newRow("no number") << "=/dev/ttyUSB0" << 0 << ""
                               << "expected N=DEVICE with N a port number, not '=/dev/ttyUSB0'";
    QTest::newRow("letter for a number") << "x=/dev/x" << 0 << ""
                                         << "expected N=DEVICE with N a port number, not 'x=/dev/x'";
    // A sign makes this no port number at all, so the message differs from the one for port 0,
    // which is a number out of range.
    QTest::newRow("negative port") << "-1=/dev/x" << 0 << ""
                                   << "expected N=DEVICE with N a port number, not '-1=/dev/x'";
    QTest::newRow("COM name") << "COM1=/dev/x" << 0 << ""
                              << "expected N=DEVICE with N a port number, not 'COM1=/dev/x'";
    // Taken from kLastPort, so the row stays just past the end if the range changes.
    const QString beyond = QString::number(PortMap::kLastPort + 1);
    QTest::newRow("port 0") << "0=/dev/x" << 0 << ""
                            << "there is no serial port 0; " + PortMap::RangeText();
    QTest::newRow("the port after the last") << beyond + "=/dev/x" << 0 << ""
                                             << "there is no serial port " + beyond + "; " + PortMap::RangeText();
    // The number does not fit a 32-bit int, whose largest value is 2147483647. It must still be
    // reported as a port that does not exist, with its digits as written, and not wrap round to
    // some valid port.
    QTest::newRow("port beyond int") << "99999999999=/dev/x" << 0 << ""
                                     << "there is no serial port 99999999999; " + PortMap::RangeText();
    QTest::newRow("names nothing") << "4=" << 0 << ""
                                   << "port 4 names no device: expected N=DEVICE";
    // The device is trimmed before it is checked, so blanks count as no device.
    QTest::newRow("names blanks") << "4=   " << 0 << ""
                                  << "port 4 names no device: expected N=DEVICE";
    QTest::newRow("a serial server") << "2=tcp:controller-host:3333" << 2 << "tcp:controller-host:3333"
                                     << "";
    QTest::newRow("a serial server at an IPv6 address") << "2=tcp:[fe80::1]:4001" << 2 << "tcp:[fe80::1]:4001"
                                                        << "";
    // The server's address is checked already when the mapping is read, and the problem names the
    // console port, 2, as well as the address.
    QTest::newRow("a serial server without its port")
        << "2=tcp:controller-host" << 0 << ""
        << "port 2: expected tcp:HOST:PORT with PORT 1 to 65535, not 'tcp:controller-host'";
    QTest::newRow("a serial server's port out of range")
        << "2=tcp:controller-host:70000" << 0 << ""
        << "port 2: expected tcp:HOST:PORT with PORT 1 to 65535, not 'tcp:controller-host:70000'";
}

void TestPortMapFile::mapping()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(QString, device);
    QFETCH(QString, problem);

    const PortMappingText mapping = ReadPortMapping(text);
    // Compared first, so that a row that fails shows the message it got.
    QCOMPARE(mapping.problem, problem);
    QCOMPARE(mapping.ok(), problem.isEmpty());
    QCOMPARE(mapping.port, port);
    // What a refused mapping holds as its device is left open.
    if (mapping.ok())
        QCOMPARE(mapping.device, device);
}

// FILE stands for the path of the temporary file, which is known only when fileLines runs.
void TestPortMapFile::fileLines_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<PortDevices>("devices");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("empty") << QByteArray() << PortDevices{} << QStringList{};
    QTest::newRow("two ports") << QByteArray("1=/dev/serial/by-id/usb-FTDI-if00-port0\n3=/dev/ttyUSB1\n")
                               << PortDevices{{1, "/dev/serial/by-id/usb-FTDI-if00-port0"}, {3, "/dev/ttyUSB1"}}
                               << QStringList{};
    // A comment may be indented, a line of blanks counts as empty, and the last line counts
    // without its newline.
    QTest::newRow("comments, blank lines, no final newline")
        << QByteArray("# the bench adapter\n\n   \n  # port 2 stays ttyS1\n2 = /dev/ttyACM0")
        << PortDevices{{2, "/dev/ttyACM0"}} << QStringList{};
    // The carriage return must go, or it would become part of the device's name.
    QTest::newRow("written on Windows") << QByteArray("1=/dev/ttyUSB0\r\n2=/dev/ttyUSB1\r\n")
                                        << PortDevices{{1, "/dev/ttyUSB0"}, {2, "/dev/ttyUSB1"}} << QStringList{};
    // Mapping a port twice is no problem to report: the last line holds.
    QTest::newRow("a later line wins") << QByteArray("1=/dev/ttyUSB0\n1=/dev/ttyUSB1\n")
                                       << PortDevices{{1, "/dev/ttyUSB1"}} << QStringList{};
    QTest::newRow("bad lines left out, the rest used")
        << QByteArray("1=/dev/ttyUSB0\n"
                      "/dev/ttyUSB1\n"
                      "# fine\n"
                      "99=/dev/ttyUSB2\n"
                      "3=\n"
                      "4=ttyUSB3\n"
                      "five=/dev/ttyUSB4\n"
                      "5=/dev/ttyUSB5\n")
        << PortDevices{{1, "/dev/ttyUSB0"}, {5, "/dev/ttyUSB5"}}
        << QStringList{"FILE:2: expected N=DEVICE, not '/dev/ttyUSB1' (line ignored)",
                       "FILE:4: there is no serial port 99; " + PortMap::RangeText() + " (line ignored)",
                       "FILE:5: port 3 names no device: expected N=DEVICE (line ignored)",
                       "FILE:6: the device must be an absolute path, not 'ttyUSB3' (line ignored)",
                       "FILE:7: expected N=DEVICE with N a port number, not 'five=/dev/ttyUSB4' (line ignored)"};
    // A serial server's address is no path, and is taken as it is written.
    QTest::newRow("a serial server") << QByteArray("1=tcp:10.0.0.5:4001\n3=tcp:ctl\n")
                                     << PortDevices{{1, "tcp:10.0.0.5:4001"}}
                                     << QStringList{"FILE:2: port 3: expected tcp:HOST:PORT with PORT 1 to 65535, not "
                                                    "'tcp:ctl' (line ignored)"};
    // The second line fails before it maps anything, so port 2 keeps the device of the first.
    QTest::newRow("a bad line does not undo an earlier good one")
        << QByteArray("2=/dev/ttyUSB0\n2=\n") << PortDevices{{2, "/dev/ttyUSB0"}}
        << QStringList{"FILE:2: port 2 names no device: expected N=DEVICE (line ignored)"};
}

void TestPortMapFile::fileLines()
{
    QFETCH(QByteArray, contents);
    QFETCH(PortDevices, devices);
    QFETCH(QStringList, problems);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ports.conf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    // Closing writes out what QFile has buffered; ReadPortMapFile opens the file by its path and
    // would otherwise miss it.
    file.close();

    PortMap ports;
    QStringList expected;
    for (const QString& problem : problems)
        expected << QString(problem).replace(QStringLiteral("FILE"), path);
    QCOMPARE(ReadPortMapFile(path, ports), expected);
    // Goes through the whole range, so a bad line that mapped some port would show: a port not in
    // the row must keep its built-in device and the Default origin.
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        QCOMPARE(ports.DeviceFor(port), devices.value(port, PortMap::DefaultDevice(port)));
        QCOMPARE(ports.OriginOf(port), devices.contains(port) ? PortOrigin::File : PortOrigin::Default);
        if (devices.contains(port))
            QCOMPARE(ports.DescribeOrigin(port), QStringLiteral("from ") + path);
    }
}

// The folder korvo-console is missing as well. An operator need not have a port map file, so its
// absence is no problem to report.
void TestPortMapFile::missingFileMapsNothing()
{
    QTemporaryDir dir;
    PortMap ports;
    QCOMPARE(ReadPortMapFile(dir.filePath(QStringLiteral("korvo-console/ports.conf")), ports), QStringList());
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port)
        QCOMPARE(ports.OriginOf(port), PortOrigin::Default);
}

void TestPortMapFile::unreadableFile_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("a folder in its place") << true;
    QTest::newRow("no read permission") << false;
}

// A file that is there but cannot be read is reported, unlike a missing one.
void TestPortMapFile::unreadableFile()
{
    QFETCH(bool, folder);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ports.conf"));
    if (folder) {
        // A folder of that name exists, yet cannot be opened as a file, even by root, so this row
        // needs no skip.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ports.conf")));
    } else {
        // Root passes over the permission bits, so mode 0 would not stop the read.
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A good line, so that port 1 would show it if the file were read after all.
        file.write("1=/dev/ttyUSB0\n");
        file.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
    }

    PortMap ports;
    const QStringList problems = ReadPortMapFile(path, ports);
    // One problem for the whole file, without a line number.
    QCOMPARE(problems.size(), 1);
    // The reason in the middle is the system's wording, so only the fixed text around it is
    // compared.
    QVERIFY2(problems.first().startsWith(path + QStringLiteral(": cannot be read: "))
                 && problems.first().endsWith(QStringLiteral(" (file ignored)")),
             qPrintable(problems.first()));
    QCOMPARE(ports.OriginOf(1), PortOrigin::Default);
}

// Empty bytes stand for a variable that is not set. A relative XDG_CONFIG_HOME gives the same path
// as none at all, the one under HOME.
void TestPortMapFile::whereTheFileIs_data()
{
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QString>("path");

    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/srv/op/config") << "/srv/op/config/korvo-console/ports.conf";
    QTest::newRow("unset") << QByteArray() << "/home/op/.config/korvo-console/ports.conf";
    QTest::newRow("relative, so ignored") << QByteArray("config") << "/home/op/.config/korvo-console/ports.conf";
}

void TestPortMapFile::whereTheFileIs()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QString, path);

    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // qgetenv gives empty bytes both for an unset variable and for an empty one, so whether it was
    // set is kept separately.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // A failed QCOMPARE returns from the slot at once; the guard still puts the environment back
    // for the rows and tests that follow.
    auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", config);
        else
            qunsetenv("XDG_CONFIG_HOME");
    });
    // A fixed home makes the expected fallback path the same on every machine.
    qputenv("HOME", "/home/op");
    if (configHome.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", configHome);
    QCOMPARE(DefaultPortMapFile(), path);
}

QTEST_GUILESS_MAIN(TestPortMapFile)
#include "tst_portmapfile.moc"
