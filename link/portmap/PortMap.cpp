/*
 * Stores just the ports that somebody mapped; a lookup that finds no entry falls back to the
 * built-in device and the default origin. Each entry carries device, origin and file together, so
 * Overlay replaces all three at once and the origin told to the operator fits the device in use.
 */
#include "link/portmap/PortMap.h"

QString PortMap::DefaultDevice(int port)
{
    if (!IsValidPort(port))
        return {};
    // Ports count from 1, the ttyS nodes from 0: port 1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

QString PortMap::RangeText()
{
    return QStringLiteral("ports are %1 to %2").arg(kFirstPort).arg(kLastPort);
}

bool PortMap::Map(int port, const QString& device, PortOrigin origin, const QString& file)
{
    if (!IsValidPort(port) || device.isEmpty())
        return false;
    // Replaces an earlier mapping of the same port: the last call wins.
    m_mappings.insert(port, {device, origin, file});
    return true;
}

void PortMap::Overlay(const PortMap& winner)
{
    for (auto mapping = winner.m_mappings.begin(); mapping != winner.m_mappings.end(); ++mapping)
        m_mappings.insert(mapping.key(), mapping.value());
}

QString PortMap::DeviceFor(int port) const
{
    if (!IsValidPort(port))
        return {};
    const auto mapping = m_mappings.find(port);
    return mapping == m_mappings.end() ? DefaultDevice(port) : mapping->device;
}

PortOrigin PortMap::OriginOf(int port) const
{
    // Needs no range check: Map lets no invalid port in, so one reads as Default.
    const auto mapping = m_mappings.find(port);
    return mapping == m_mappings.end() ? PortOrigin::Default : mapping->origin;
}

QString PortMap::DescribeOrigin(int port) const
{
    const auto mapping = m_mappings.find(port);
    if (mapping == m_mappings.end())
        return QStringLiteral("default");
    switch (mapping->origin) {
    case PortOrigin::File:
        return QStringLiteral("from %1").arg(mapping->file);
    case PortOrigin::CommandLine:
        return QStringLiteral("from the command line");
    case PortOrigin::Simulator:
        return QStringLiteral("the simulated controller");
    case PortOrigin::Default:
        break;
    }
    return QStringLiteral("default");
}
