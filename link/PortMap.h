#pragma once

#include <QMap>
#include <QString>

// Which device stands for serial port n (1 to 5). Unless mapped otherwise, port n is
// /dev/ttyS<n-1> on Linux and COMn on Windows.
class PortMap
{
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 5;

    static bool IsValidPort(int port) { return port >= kFirstPort && port <= kLastPort; }
    static QString DefaultDevice(int port);

    // Maps a port to a device path; a port outside 1..5 is refused with false.
    bool Map(int port, const QString& device);

    // The device of a port; an empty text for a port outside 1..5.
    QString DeviceFor(int port) const;

private:
    QMap<int, QString> m_devices;
};
