#include "app/SerialDevices.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
#ifdef Q_OS_UNIX
    const QByteArray path = device.toLocal8Bit();
    access.mayOpen = ::access(path.constData(), R_OK | W_OK) == 0;
    if (access.mayOpen)
        return access;
    // Serial devices usually belong to a group (dialout on Debian) whose members may use them.
    struct stat info {};
    if (::stat(path.constData(), &info) == 0 && info.st_gid != 0
        && (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        if (const group* owner = ::getgrgid(info.st_gid))
            access.group = QString::fromLocal8Bit(owner->gr_name);
    }
#else
    access.mayOpen = true;
#endif
    return access;
}
