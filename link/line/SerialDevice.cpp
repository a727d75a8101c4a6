#include "link/line/SerialDevice.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

CSerialDevice::Outcome CSerialDevice::Open(const QString& path)
{
    Close();
    // No controlling terminal, and no wait for a modem's carrier.
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        m_errno = errno;
        // Another program opened the device exclusively; root would have got through.
        return m_errno == EBUSY ? Outcome::HeldElsewhere : Outcome::CannotOpen;
    }
    int locked = 0;
    do
        locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
        return Refuse(errno == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::CannotOpen, errno);
    // Root's opening passes another program's exclusive mode; the kernel still tells of it.
    int exclusive = 0;
    if (::ioctl(m_fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        return Refuse(Outcome::HeldElsewhere, EBUSY);
    if (::ioctl(m_fd, TIOCEXCL) == 0)
        m_setExclusive = true;
    m_errno = 0;
    return Outcome::Opened;
}

bool CSerialDevice::Apply(const LineSettings& settings)
{
    termios line{};
    if (::tcgetattr(m_fd, &line) != 0) {
        m_errno = errno;
        return false;
    }
    if (!m_found)
        m_found = line;
    settings.ApplyTo(line);
    if (::tcsetattr(m_fd, TCSANOW, &line) != 0) {
        m_errno = errno;
        return false;
    }
    return true;
}

void CSerialDevice::AskLowLatency()
{
    serial_struct info{};
    if (m_serialInfo(m_fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY))
        return;
    info.flags |= ASYNC_LOW_LATENCY;
    m_serialInfo(m_fd, TIOCSSERIAL, &info);
}

void CSerialDevice::Close()
{
    if (m_fd < 0)
        return;
    // A line that is gone refuses this; there is nothing left to give back then.
    if (m_found)
        ::tcsetattr(m_fd, TCSANOW, &*m_found);
    m_found.reset();
    if (m_setExclusive)
        ::ioctl(m_fd, TIOCNXCL);
    m_setExclusive = false;
    // Closing the descriptor drops the flock.
    ::close(m_fd);
    m_fd = -1;
}

int CSerialDevice::SystemSerialInfo(int fd, unsigned long request, serial_struct* info)
{
    int result = 0;
    do
        result = ::ioctl(fd, request, info);
    while (result != 0 && errno == EINTR);
    return result;
}

CSerialDevice::Outcome CSerialDevice::Refuse(Outcome outcome, int error)
{
    ::close(m_fd);
    m_fd = -1;
    m_errno = error;
    return outcome;
}
