/*
 * Plays the serial host for the simulator's tests with plain POSIX calls on one non-blocking
 * descriptor. Open must succeed first, since the other calls work on the descriptor it leaves
 * behind. Read waits in poll() up to its deadline, while Pending and HungUp return at once.
 * SendCommand builds the character-by-character handshake from Write and Read.
 */
#include "tests/sim/TermiosClient.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

TermiosClient::~TermiosClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TermiosClient::Open(const QString& path)
{
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    tio.c_cflag |= CLOCAL | CREAD;
    return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

bool TermiosClient::Write(const QByteArray& bytes)
{
    // A partial write counts as failure, just like the -1 of a line that is down.
    return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

QByteArray TermiosClient::Read(int count, int timeoutMs)
{
    QByteArray bytes;
    QDeadlineTimer deadline(timeoutMs);
    while (bytes.size() < count && !deadline.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
            break;
        char buffer[256];
        // Capped at what is still missing, so bytes beyond count stay queued for the next Read or
        // Pending.
        const ssize_t n = ::read(m_fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, count - bytes.size())));
        if (n <= 0)
            break;
        bytes.append(buffer, int(n));
    }
    return bytes;
}

QByteArray TermiosClient::Pending()
{
    char buffer[256];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

QByteArray TermiosClient::SendCommand(const QByteArray& command)
{
    QByteArray answers;
    for (const char c : command) {
        if (!Write(QByteArray(1, c)))
            return answers;
        const QByteArray ack = Read(2);
        answers += ack;
        if (ack != kAck)
            return answers;
    }
    // The CR gets no acknowledgement, so none is awaited; a reply to the command is left for the
    // caller to read.
    Write("\r");
    return answers;
}

bool TermiosClient::HungUp()
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return true;
    if (p.revents & (POLLHUP | POLLERR))
        return true;
    if (!(p.revents & POLLIN))
        return false;
    char c;
    // Readable may mean data or end of file, and only a read tells them apart. Waiting data loses
    // one byte here.
    const ssize_t n = ::read(m_fd, &c, 1);
    return n == 0 || (n < 0 && errno == EIO);
}
