// What --list-ports tells an operator looking for the adapter: each serial device with its stable
// name, what it is, whether this user may open it and which console port stands for it now.

#include "app/PortListing.h"
#include "app/SerialDevices.h"
#include "tests/link/SysfsTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Serves as both user and group id, so the child shares neither with root, who owns the files the
// access test makes.
constexpr uid_t kNobody = 65534;

// Leaves an empty regular file to stand for a device node; the QFile closes as it goes out of
// scope.
bool MakeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The target comes first and need not exist. A relative target is resolved from the link's own
// folder, not from the working directory; stableNames relies on both.
bool Link(const QString& target, const QString& link)
{
    return QFile::link(target, link);
}

// AccessOf as the unprivileged user nobody would find it, from a child process.
QString AccessAsNobody(const QString& device)
{
    // Carries the child's answer back, since a forked child shares no memory with the test. If the
    // pipe cannot be made, the empty result matches no row of access_data.
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The order matters: the user id goes last, because a process that is no longer root may
        // not change its groups. Real, effective and saved ids are all set, so nothing of root is
        // left to open the device with, and root's supplementary groups are dropped first.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        const DeviceAccess access = AccessOf(device);
        // A closed device of group dialout gives "no dialout"; with no group to name, the blank
        // after the word stays, hence "yes " and "no " in the rows.
        const QByteArray report = (access.mayOpen ? "yes " : "no ") + access.group.toUtf8();
        ::_exit(::write(channel[1], report.constData(), size_t(report.size())) == report.size() ? 0 : 3);
    }
    ::close(channel[1]);
    // The read below ends only when no write end is open: the parent has just closed its own, and
    // the child's closes when it exits.
    QByteArray report;
    char chunk[256];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 2 (ids not dropped) or 3 (report not fully written) becomes "failed", which no row
    // expects, so an answer given with the wrong rights cannot pass.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(report) : QStringLiteral("failed");
}

} // namespace

// Most tests build SerialDevice values and a PortMap by hand and compare the text of ListPorts, so
// no real adapter is needed. The others put files, links and modes in a temporary folder and ask
// the functions that read the system.
class TestPortListing : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a _data slot first and then the slot of the same name once for each row.
    void listing_data();
    void listing();
    void serialServers();
    void portFoundUnderItsStableName();
    void adapterFromSysfs();
    void stableNames();
    void access_data();
    void access();
};

void TestPortListing::listing_data()
{
    QTest::addColumn<QList<SerialDevice>>("devices");
    QTest::addColumn<QString>("expected");

    // Every console port at its built-in device but port 2, which the test maps to a missing
    // adapter; the built-in ports may or may not be there on the machine that runs the test.
    QString ports = QStringLiteral("\nConsole ports:\n");
    // The expected text asks QFile::exists the same question for each built-in device, so the row
    // holds on machines with and without serial ports.
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        if (port == 2) {
            ports += QStringLiteral("  2  /dev/korvo-missing-adapter (from the command line), no such device\n");
            continue;
        }
        const QString device = PortMap::DefaultDevice(port);
        ports += QStringLiteral("  %1  %2 (default)%3\n")
                     .arg(port)
                     .arg(device, QFile::exists(device) ? QString() : QStringLiteral(", no such device"));
    }

    // Without devices the heading carries "none" on its own line, and the console ports still
    // follow.
    QTest::newRow("none") << QList<SerialDevice>{} << QStringLiteral("Serial devices: none\n") + ports;

    SerialDevice adapter;
    adapter.device = QStringLiteral("/dev/ttyUSB0");
    adapter.stableNames = QStringList{QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")};
    adapter.description = QStringLiteral("FT232R USB UART");
    adapter.manufacturer = QStringLiteral("FTDI");
    adapter.serialNumber = QStringLiteral("A50285BI");
    // Not open to this user, but open to a named group: the listing then gives the command that
    // joins it.
    adapter.access = {false, QStringLiteral("dialout")};
    // At 1 ms the latency is printed without advice; adapterFromSysfs covers 16 ms, where advice
    // follows.
    adapter.adapter = {QStringLiteral("usb-serial"), QStringLiteral("ftdi_sio"), std::chrono::milliseconds(1)};
    SerialDevice builtIn;
    // Only the device and its access are set, so the expected block has no lines for name,
    // description, maker, serial number or adapter. Port 1 stands for it by default, without any
    // mapping.
    builtIn.device = QStringLiteral("/dev/ttyS0");
    builtIn.access = {true, {}};
    SerialDevice closed;
    closed.device = QStringLiteral("/dev/ttyACM0");
    closed.description = QStringLiteral("Korvo USB");
    // No group is named here, so the advice is to ask for access instead of joining a group.
    closed.access = {false, {}};

    QTest::newRow("adapter, built-in port, closed device")
        << QList<SerialDevice>{adapter, builtIn, closed}
        << QStringLiteral("Serial devices:\n"
                          "  /dev/ttyUSB0\n"
                          "    stable name:   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                          "    description:   FT232R USB UART\n"
                          "    maker:         FTDI\n"
                          "    serial number: A50285BI\n"
                          "    adapter:       FTDI, latency 1 ms\n"
                          "    access:        you may not open it; members of the dialout group may "
                          "(sudo adduser $USER dialout, then log in again)\n"
                          "    console port:  none\n"
                          "  /dev/ttyS0\n"
                          "    access:        you may open it\n"
                          "    console port:  1 (default)\n"
                          "  /dev/ttyACM0\n"
                          "    description:   Korvo USB\n"
                          "    access:        you may not open it; ask for read and write access to it\n"
                          "    console port:  none\n")
               + ports;
}

void TestPortListing::listing()
{
    QFETCH(QList<SerialDevice>, devices);
    QFETCH(QString, expected);

    PortMap ports;
    // Map without an origin counts as the command line's, as the expected line for port 2 says.
    ports.Map(2, QStringLiteral("/dev/korvo-missing-adapter"));
    QCOMPARE(ListPorts(devices, ports), expected);
}

// A port mapped to a serial server stands for no device of the system's: it is not missing, and
// the servers are listed with their host, their TCP port and the console's port.
void TestPortListing::serialServers()
{
    PortMap ports;
    ports.Map(1, QStringLiteral("tcp:controller-host:3333"));
    // The brackets keep the colons of the IPv6 address apart from the one before the TCP port. The
    // port line keeps them, while the server line below prints the bare host fe80::1.
    ports.Map(4, QStringLiteral("tcp:[fe80::1]:4001"), PortOrigin::File, QStringLiteral("/home/op/ports.conf"));
    const QString listing = ListPorts({}, ports);
    // The newlines at both ends pin the whole line, so a "no such device" after the origin would
    // fail the check.
    QVERIFY2(listing.contains(QStringLiteral("\n  1  tcp:controller-host:3333 (from the command line)\n")),
             qPrintable(listing));
    QVERIFY2(listing.contains(QStringLiteral("\n  4  tcp:[fe80::1]:4001 (from /home/op/ports.conf)\n")),
             qPrintable(listing));
    // endsWith also requires the servers to come last, in the order of their console ports.
    QVERIFY2(listing.endsWith(QStringLiteral("\nSerial servers (raw TCP; the line's settings are set on the server):\n"
                                             "  tcp:controller-host:3333  host controller-host, TCP port 3333; console "
                                             "port 1 (from the command line)\n"
                                             "  tcp:[fe80::1]:4001  host fe80::1, TCP port 4001; console port 4 (from "
                                             "/home/op/ports.conf)\n")),
             qPrintable(listing));
}

// A port mapped to the adapter's /dev/serial/by-id/ name stands for the device it leads to, and
// two ports may stand for one device.
void TestPortListing::portFoundUnderItsStableName()
{
    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("ttyUSB0"));
    const QString stable = dir.filePath(QStringLiteral("usb-Korvo-if00"));
    QVERIFY(MakeFile(node));
    QVERIFY(Link(node, stable));

    SerialDevice device;
    device.device = node;
    device.access = {true, {}};
    PortMap ports;
    // Port 2 is mapped to the link and port 4 to the node itself, each with another origin, so the
    // device's line must join both and keep the origins apart.
    ports.Map(2, stable, PortOrigin::File, QStringLiteral("/home/op/.config/korvo-console/ports.conf"));
    ports.Map(4, node);
    const QString listing = ListPorts({device}, ports);
    QVERIFY2(listing.contains(QStringLiteral(
                 "    console port:  2 (from /home/op/.config/korvo-console/ports.conf), 4 (from the command line)\n")),
             qPrintable(listing));
    // The port list shows the name as it was mapped, not the node it leads to.
    QVERIFY2(listing.contains(QStringLiteral("  2  %1 (from /home/op/.config/korvo-console/ports.conf)\n").arg(stable)),
             qPrintable(listing));
}

// The adapter as sysfs shows it under the device's real name; a timer that low latency has not
// brought down comes with what to do about it.
void TestPortListing::adapterFromSysfs()
{
    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("ttyUSB0"));
    const QString stable = dir.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    QVERIFY(MakeFile(node));
    QVERIFY(Link(node, stable));
    SysfsTree sysfs;
    // The tree knows the adapter only by its node, ttyUSB0.
    QVERIFY(sysfs.Add(node, QStringLiteral("usb-serial"), QStringLiteral("ftdi_sio"), std::chrono::milliseconds(16)));

    SerialDevice device;
    // The device is given by its link, so the adapter is found only if the link is followed to
    // ttyUSB0 before sysfs is read.
    device.device = stable;
    device.access = {true, {}};
    device.adapter = ReadSerialAdapter(device.device, sysfs.Root());
    const QString listing = ListPorts({device}, PortMap());
    QVERIFY2(
        listing.contains(QStringLiteral("    adapter:       FTDI, latency 16 ms: ask your administrator for the udev "
                                        "rule in the README\n")),
        qPrintable(listing));
}

void TestPortListing::stableNames()
{
    QTemporaryDir dir;
    QDir folder(dir.path());
    QVERIFY(folder.mkdir(QStringLiteral("by-id")));
    const QString byId = folder.filePath(QStringLiteral("by-id"));
    const QString device = folder.filePath(QStringLiteral("ttyUSB0"));
    QVERIFY(MakeFile(device));
    QVERIFY(MakeFile(folder.filePath(QStringLiteral("ttyUSB1"))));
    // usb-B is made before usb-A, while the expected list has A first: the order must come from
    // the names.
    QVERIFY(Link(device, byId + QStringLiteral("/usb-B-if00")));
    // A relative target, resolved from by-id; it must count as the same device as the absolute one
    // above.
    QVERIFY(Link(QStringLiteral("../ttyUSB0"), byId + QStringLiteral("/usb-A-if00")));
    QVERIFY(Link(folder.filePath(QStringLiteral("ttyUSB1")), byId + QStringLiteral("/usb-C-if00")));
    // A link to nothing, as a name whose device is gone. It must not be listed for any device.
    QVERIFY(Link(folder.filePath(QStringLiteral("gone")), byId + QStringLiteral("/usb-D-if00")));

    QCOMPARE(StableNamesOf(device, byId),
             (QStringList{byId + QStringLiteral("/usb-A-if00"), byId + QStringLiteral("/usb-B-if00")}));
    // Neither ttyUSB9 nor the target of usb-D exists, and two missing files must not be taken for
    // the same device.
    QCOMPARE(StableNamesOf(folder.filePath(QStringLiteral("ttyUSB9")), byId), QStringList());
    // A missing by-id folder gives an empty list, just as a device without names does.
    QCOMPARE(StableNamesOf(device, folder.filePath(QStringLiteral("no-by-id"))), QStringList());
}

// The file belongs to root, so nobody falls under the bits for others. A group is named only if
// joining it would allow both reading and writing: 0660 gives "no dialout", while 0640 gives "no "
// because a member could still not write.
void TestPortListing::access_data()
{
    QTest::addColumn<bool>("toGroup");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");

    QTest::newRow("open to everyone") << false << 0666 << "yes ";
    QTest::newRow("owner only") << false << 0600 << "no ";
    QTest::newRow("dialout group") << true << 0660 << "no dialout";
    QTest::newRow("group may only read") << true << 0640 << "no ";
}

// Root may open anything, so the question is asked as nobody.
void TestPortListing::access()
{
    QFETCH(bool, toGroup);
    QFETCH(int, mode);
    QFETCH(QString, expected);

    // Both the chown below and the change of user in the child need root.
    if (::geteuid() != 0)
        QSKIP("asking as another user needs root");
    const struct group* dialout = ::getgrnam("dialout");
    if (toGroup && !dialout)
        QSKIP("no dialout group on this machine");

    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone. Without search permission nobody could
    // not reach the file, and even mode 0666 would come out as "no ".
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
    QVERIFY(MakeFile(device));
    const QByteArray path = QFile::encodeName(device);
    // The group entry is read only for rows that need it, and those were skipped above if it is
    // null.
    QVERIFY(::chown(path.constData(), 0, toGroup ? dialout->gr_gid : 0) == 0);
    // Set explicitly, because the umask decides the mode of a newly made file.
    QVERIFY(::chmod(path.constData(), mode_t(mode)) == 0);

    QCOMPARE(AccessAsNobody(device), expected);
    // The test itself is still root, since only the child gave up its ids, and root may open the
    // file whatever its mode.
    QVERIFY(AccessOf(device).mayOpen);
}

QTEST_GUILESS_MAIN(TestPortListing)
#include "tst_portlisting.moc"
