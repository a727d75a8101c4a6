/*
 * Splits a mapping into host and port by its text alone, without looking the host up, and gives
 * nothing as soon as a part does not fit.
 */
#include "link/line/TcpAddress.h"

#include "link/line/DecimalText.h"

namespace {

const QLatin1String kScheme("tcp:");
constexpr int kLastPort = 65535;

} // namespace

bool TcpAddress::IsTcp(const QString& where)
{
    return where.startsWith(kScheme);
}

std::optional<TcpAddress> TcpAddress::Parse(const QString& where)
{
    if (!IsTcp(where))
        return std::nullopt;
    const QString rest = where.mid(kScheme.size());
    // The last colon, because an IPv6 host has colons of its own: "[fe80::1]:4001" splits into
    // "[fe80::1]" and "4001".
    const qsizetype colon = rest.lastIndexOf(u':');
    if (colon < 0)
        return std::nullopt;
    QString host = rest.left(colon);
    const QString number = rest.mid(colon + 1);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return std::nullopt; // an IPv6 address without its brackets
    if (host.isEmpty() || host.contains(u' ') || !IsDecimal(number))
        return std::nullopt;
    bool fits = false;
    const int port = number.toInt(&fits);
    // A number too large for an int leaves fits false; the range keeps the cast to quint16 from
    // wrapping, as 65537 would to 1.
    if (!fits || port < 1 || port > kLastPort)
        return std::nullopt;
    return TcpAddress{host, quint16(port)};
}

QString TcpAddress::Expected()
{
    return QStringLiteral("tcp:HOST:PORT with PORT 1 to %1").arg(kLastPort);
}
