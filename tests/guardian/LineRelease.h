#pragma once

// Whether a line is free again after its holder went: its lock file gone, its exclusive mode
// cleared, its flock free, as another program finds them.

#include "link/DeviceLock.h"

#include <QFileInfo>
#include <QString>

#include <fcntl.h>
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

inline bool IsReleased(const QString& device, const QString& lockFile)
{
    CDeviceLock other;
    return !QFileInfo::exists(lockFile) && !IsExclusive(device) && other.Acquire(device) == CDeviceLock::Outcome::Locked;
}
