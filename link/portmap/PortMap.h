#pragma once

#include "resources/serialports.h"

#include <QMap>
#include <QString>

// Where the device of a port came from.
enum class PortOrigin {
    Default,     // /dev/ttyS<n-1>, nobody mapped the port
    File,        // the operator's port map file
    CommandLine, // --port, which wins over the file
    Simulator,   // --simulate: the simulated controller inside the console
};

// Which device stands for serial port n (kFirstPort to kLastPort). Unless mapped otherwise, port
// n is the n-th built-in serial port, /dev/ttyS<n-1>.
class PortMap
{
public:
    static constexpr int kFirstPort = KorvoSerialPorts::kFirst;
    static constexpr int kLastPort = KorvoSerialPorts::kLast;

    static bool IsValidPort(int port) { return port >= kFirstPort && port <= kLastPort; }
    // The range for the operator, as messages name it: "ports are 1 to 5".
    static QString RangeText();
    static QString DefaultDevice(int port);

    // Maps a port to a device path; a port outside the range or an empty device is refused with
    // false. A mapping from a file names the file, so the operator can be told where to look.
    bool Map(int port, const QString& device, PortOrigin origin = PortOrigin::CommandLine, const QString& file = {});

    // Takes over every mapping of the other map; where both map a port, the other one's wins.
    void Overlay(const PortMap& winner);

    // The device of a port; an empty text for a port outside the range.
    QString DeviceFor(int port) const;
    PortOrigin OriginOf(int port) const;
    // For the operator: "default", "from FILE" or "from the command line".
    QString DescribeOrigin(int port) const;

private:
    struct Mapping {
        QString device;
        PortOrigin origin = PortOrigin::CommandLine;
        QString file;
    };

    QMap<int, Mapping> m_mappings;
};
