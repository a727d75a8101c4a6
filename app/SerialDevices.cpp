#include "app/SerialDevices.h"

#include "link/DevicePermissions.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

QList<SerialDevice> FindSerialDevices()
{
    QList<SerialDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialDevice device;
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

QStringList StableNamesOf(const QString& device, const QString& byIdFolder)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    QStringList names;
    if (target.isEmpty())
        return names;
    const QDir folder(byIdFolder);
    for (const QString& name : folder.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = folder.filePath(name);
        if (QFileInfo(path).canonicalFilePath() == target)
            names << path;
    }
    return names;
}

DeviceAccess AccessOf(const QString& device)
{
    DeviceAccess access;
    access.mayOpen = MayReadAndWrite(device);
    if (!access.mayOpen)
        access.group = GroupThatMayUse(device);
    return access;
}
