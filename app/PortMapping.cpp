/*
 * Splits one "N=DEVICE" text and checks it from left to right, stopping at the first fault with a
 * problem worded for the operator.
 */
#include "app/PortMapping.h"

#include "link/line/DecimalText.h"
#include "link/line/TcpAddress.h"
#include "link/portmap/PortMap.h"

PortMappingText ReadPortMapping(const QString& text)
{
    PortMappingText mapping;
    // The first equals sign divides the text, so a device's name may itself contain one.
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) {
        mapping.problem = QStringLiteral("expected N=DEVICE, not '%1'").arg(text);
        return mapping;
    }
    const QString number = text.left(equals).trimmed();
    // toInt alone would also accept a sign, as in "+1".
    if (!IsDecimal(number)) {
        mapping.problem = QStringLiteral("expected N=DEVICE with N a port number, not '%1'").arg(text);
        return mapping;
    }
    bool fits = false;
    const int port = number.toInt(&fits);
    // A number too large for an int is reported like one out of range.
    if (!fits || !PortMap::IsValidPort(port)) {
        mapping.problem = QStringLiteral("there is no serial port %1; %2").arg(number, PortMap::RangeText());
        return mapping;
    }
    mapping.device = text.mid(equals + 1).trimmed();
    if (mapping.device.isEmpty()) {
        mapping.problem = QStringLiteral("port %1 names no device: expected N=DEVICE").arg(port);
        return mapping;
    }
    if (TcpAddress::IsTcp(mapping.device) && !TcpAddress::Parse(mapping.device)) {
        mapping.problem =
            QStringLiteral("port %1: expected %2, not '%3'").arg(port).arg(TcpAddress::Expected(), mapping.device);
        return mapping;
    }
    // Set last, so the port stays 0 whenever there is a problem.
    mapping.port = port;
    return mapping;
}
