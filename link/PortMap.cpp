/*
 * Resolves serial port numbers to device paths, with explicit mappings taking precedence over
 * platform defaults.
 */
#include "link/PortMap.h"

QString PortMap::DefaultDevice(int port)
{
    if (!IsValidPort(port))
        return {};
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    // These names count from zero: port 1 gives /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

bool PortMap::Map(int port, const QString& device)
{
    if (!IsValidPort(port) || device.isEmpty())
        return false;
    // Mapping a port again replaces its earlier device.
    m_devices.insert(port, device);
    return true;
}

QString PortMap::DeviceFor(int port) const
{
    if (!IsValidPort(port))
        return {};
    return m_devices.value(port, DefaultDevice(port));
}
