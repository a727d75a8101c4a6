#pragma once

// Whether a line is free again after its holder went: its lock file gone, its exclusive mode
// cleared, its flock free, as another program finds them.

#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

// The exclusive mode of the tty, as the kernel tells it; an opening that fails counts as held.
inline bool IsExclusive(const QString& device)
{
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    int exclusive = 0;
    ::ioctl(fd, TIOCGEXCL, &exclusive);
    ::close(fd);
    return exclusive != 0;
}

// Whether another program can take the device's flock now.
inline bool IsFlockFree(const QString& device)
{
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

inline bool IsReleased(const QString& device, const QString& lockFile)
{
    return !QFileInfo::exists(lockFile) && !IsExclusive(device) && IsFlockFree(device);
}
