#include "link/DeviceLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CDeviceLock::Outcome CDeviceLock::Acquire(const QString& device)
{
    Release();
    // No controlling terminal, and no wait for a modem's carrier; the descriptor reads and writes
    // nothing, it only carries the lock.
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_errno = errno;
        return Outcome::CannotOpen;
    }
    int locked = 0;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        m_errno = errno;
        ::close(fd);
        return m_errno == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::CannotOpen;
    }
    m_fd = fd;
    m_errno = 0;
    return Outcome::Locked;
}

void CDeviceLock::Release()
{
    if (m_fd < 0)
        return;
    // Closing the descriptor drops the lock.
    ::close(m_fd);
    m_fd = -1;
}
