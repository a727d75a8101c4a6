/*
 * Asks the file system, without opening the device, who may read and write it.
 */
#include "link/neighbours/DevicePermissions.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

bool MayReadAndWrite(const QString& device)
{
    return ::access(device.toLocal8Bit().constData(), R_OK | W_OK) == 0;
}

QString GroupThatMayUse(const QString& device)
{
    struct stat info {};
    // Both group bits are needed, so mode 0640 names no group; neither does root's group 0.
    if (::stat(device.toLocal8Bit().constData(), &info) != 0 || info.st_gid == 0
        || (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return {};
    const group* owner = ::getgrgid(info.st_gid);
    return owner ? QString::fromLocal8Bit(owner->gr_name) : QString();
}
