/*
 * Gathers what the system tells about its serial devices and adds stable names, access rights and
 * adapter details, looked up by device path.
 */
#include "app/SerialDevices.h"

#include "link/neighbours/DevicePermissions.h"

#include <QSerialPortInfo>

QList<SerialDevice> FindSerialDevices()
{
    QList<SerialDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialDevice device;
        // The full path, not the bare port name, as the lookups below take it.
        device.device = info.systemLocation();
        device.stableNames = StableNamesOf(device.device);
        device.description = info.description();
        device.manufacturer = info.manufacturer();
        device.serialNumber = info.serialNumber();
        device.access = AccessOf(device.device);
        device.adapter = ReadSerialAdapter(device.device);
        devices << device;
    }
    return devices;
}

DeviceAccess AccessOf(const QString& device)
{
    DeviceAccess access;
    access.mayOpen = MayReadAndWrite(device);
    // The group is left empty when access is already granted.
    if (!access.mayOpen)
        access.group = GroupThatMayUse(device);
    return access;
}
