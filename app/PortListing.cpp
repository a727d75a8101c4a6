/*
 * Builds the --list-ports text in up to three sections: the devices found, where each console port
 * goes, and the serial servers, if a port is mapped to one. Devices and ports are matched in both
 * directions, so an operator can start from either. The text is only composed here; no device is
 * opened and no server is contacted.
 */
#include "app/PortListing.h"

#include "link/line/TcpAddress.h"

#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

namespace {

// Two names for one device (a /dev/serial/by-id/ link and the node it leads to) are the same port.
bool SameDevice(const QString& a, const QString& b)
{
    // The canonical path is empty for a name that does not exist. Without the check for that, two
    // different missing devices would count as the same one. A by-id link and /dev/ttyUSB0 both
    // resolve to /dev/ttyUSB0 and so match.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return a == b || (!canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath());
}

QString AccessText(const DeviceAccess& access)
{
    if (access.mayOpen)
        return QStringLiteral("you may open it");
    // The group is empty when the device does not tell it, and then there is no command to
    // suggest.
    if (!access.group.isEmpty())
        return QStringLiteral("you may not open it; members of the %1 group may "
                              "(sudo adduser $USER %1, then log in again)")
            .arg(access.group);
    return QStringLiteral("you may not open it; ask for read and write access to it");
}

QString ConsolePortsText(const SerialDevice& device, const PortMap& ports)
{
    // Several ports may be mapped to one device, so each port is tried and all matches are listed.
    QStringList standsFor;
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        if (SameDevice(ports.DeviceFor(port), device.device))
            standsFor << QStringLiteral("%1 (%2)").arg(port).arg(ports.DescribeOrigin(port));
    }
    return standsFor.isEmpty() ? QStringLiteral("none") : standsFor.join(QStringLiteral(", "));
}

void Field(QTextStream& out, const char* name, const QString& value)
{
    // An empty value drops the whole line, which is why ConsolePortsText answers "none" instead of
    // nothing. Names are padded to 15 characters: "serial number:" has 14, so one blank is left
    // before its value, and a longer name would break the column.
    if (!value.isEmpty())
        out << "    " << QString::fromLatin1(name).leftJustified(15) << value << '\n';
}

} // namespace

QString ListPorts(const QList<SerialDevice>& devices, const PortMap& ports)
{
    QString text;
    QTextStream out(&text);
    if (devices.isEmpty())
        out << "Serial devices: none\n";
    else
        out << "Serial devices:\n";
    for (const SerialDevice& device : devices) {
        out << "  " << device.device << '\n';
        for (const QString& name : device.stableNames)
            Field(out, "stable name:", name);
        Field(out, "description:", device.description);
        Field(out, "maker:", device.manufacturer);
        Field(out, "serial number:", device.serialNumber);
        Field(out, "adapter:", DescribeAdapter(device.adapter));
        Field(out, "access:", AccessText(device.access));
        Field(out, "console port:", ConsolePortsText(device, ports));
    }

    out << "\nConsole ports:\n";
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        // A pseudo-terminal is no serial device of the system's, yet it opens; only a missing
        // device is worth a word. A serial server is reached when the port is opened.
        const QString device = ports.DeviceFor(port);
        // The brackets around the condition are needed, as << binds tighter than ?:. A link whose
        // target is gone counts as missing.
        out << "  " << port << "  " << device << " (" << ports.DescribeOrigin(port) << ')'
            << (TcpAddress::IsTcp(device) || QFileInfo::exists(device) ? "" : ", no such device") << '\n';
    }

    // The lines are collected first so that the heading appears only when there is a server to
    // list. A port 2 mapped to tcp:bench:4001 gives host bench, TCP port 4001, console port 2.
    QStringList servers;
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        const std::optional<TcpAddress> server = TcpAddress::Parse(ports.DeviceFor(port));
        if (server)
            servers << QStringLiteral("  %1  host %2, TCP port %3; console port %4 (%5)\n")
                           .arg(ports.DeviceFor(port), server->host)
                           .arg(server->port)
                           .arg(port)
                           .arg(ports.DescribeOrigin(port));
    }
    if (!servers.isEmpty())
        out << "\nSerial servers (raw TCP; the line's settings are set on the server):\n" << servers.join(QString());
    return text;
}
