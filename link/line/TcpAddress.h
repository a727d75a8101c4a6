#pragma once

#include <QString>

#include <optional>

// A serial server's raw TCP port as a port is mapped to it: "tcp:HOST:PORT", HOST a name or an
// address (an IPv6 address in brackets, "tcp:[fe80::1]:4001"), PORT 1 to 65535.
struct TcpAddress {
    QString host;
    quint16 port = 0;

    // Whether a mapping names a serial server rather than a device path: it starts with "tcp:".
    static bool IsTcp(const QString& where);
    // The address of a mapping that names one; nothing for one that is not "tcp:HOST:PORT".
    static std::optional<TcpAddress> Parse(const QString& where);
    // What a mapping to a serial server is to look like, for the operator.
    static QString Expected();
};
