/*
 * Relays bytes between a terminal device and one TCP client on a single background thread. Start
 * opens the device, the listening socket and a wake pipe before it launches that thread, so Run
 * finds every descriptor ready. Run then sleeps in poll until one of them has something to read.
 * Other threads never touch the client socket: they send one-letter commands through the pipe and
 * read the connection's state from atomics.
 */
#include "tests/link/TcpRelay.h"

#include <QtGlobal>

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Writes all of it, waiting while the far side is full; false when that side is gone.
bool WriteAll(int fd, const char* bytes, ssize_t count)
{
    while (count > 0) {
        const ssize_t n = ::send(fd, bytes, size_t(count), MSG_NOSIGNAL);
        // The device is no socket, so send refuses it with ENOTSOCK and the same bytes go through
        // write instead; one function thus serves both directions.
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t written = ::write(fd, bytes, size_t(count));
            if (written < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (written < 0)
                return false;
            bytes += written;
            count -= written;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, 100);
            continue;
        }
        if (n < 0)
            return false;
        bytes += n;
        count -= n;
    }
    return true;
}

void Drop(int& fd, bool reset)
{
    if (fd < 0)
        return;
    if (reset) {
        // Lingering for zero seconds makes close send an RST in place of the orderly FIN.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd);
    fd = -1;
}

} // namespace

bool TcpRelay::Start(const QString& device)
{
    m_device = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw{};
    if (m_device < 0 || ::tcgetattr(m_device, &raw) != 0) {
        qWarning("the relay cannot open %s", qPrintable(device));
        return false;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(m_device, TCSANOW, &raw);

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays zero, so the system picks a free one at bind; getsockname then puts it into
    // address for m_port.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 4) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("the relay cannot listen: %s", strerror(errno));
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TcpRelay::Stop()
{
    if (m_thread.joinable()) {
        Tell('q');
        m_thread.join();
    }
    // The descriptors are closed only after the join, since Run uses them until it returns.
    // Setting each to -1 lets Stop run again, as the destructor does.
    for (int* fd : {&m_listener, &m_device, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QString TcpRelay::Address() const
{
    return QStringLiteral("tcp:127.0.0.1:%1").arg(m_port);
}

void TcpRelay::Tell(char command)
{
    [[maybe_unused]] const ssize_t told = ::write(m_wake[1], &command, 1);
}

void TcpRelay::Run()
{
    int client = -1;
    char bytes[4096];
    for (;;) {
        pollfd watched[] = {
            {m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}, {m_device, POLLIN, 0}, {client, POLLIN, 0}};
        // Without a client the fourth entry is left out. An interrupted poll leaves revents at
        // zero, so the pass does nothing and the loop polls again.
        if (::poll(watched, client >= 0 ? 4 : 3, -1) < 0 && errno != EINTR)
            break;
        if (watched[0].revents & POLLIN) {
            char command = 0;
            while (::read(m_wake[0], &command, 1) == 1) {
                if (command == 'q') {
                    Drop(client, false);
                    m_connected = false;
                    return;
                }
                Drop(client, command == 'r');
                m_connected = false;
            }
            // A command may have dropped the client, so the other results of this poll are stale
            // and are asked for anew.
            continue;
        }
        if (watched[1].revents & POLLIN) {
            int taken = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (taken >= 0 && client >= 0) {
                Drop(taken, false); // one client at a time
            } else if (taken >= 0) {
                client = taken;
                const int on = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                ++m_accepted;
                m_connected = true;
            }
        }
        // The device is read even with no client, which discards its output instead of letting it
        // pile up for the next one.
        if (watched[2].revents & POLLIN) {
            const ssize_t n = ::read(m_device, bytes, sizeof bytes);
            if (n > 0 && client >= 0 && !WriteAll(client, bytes, n)) {
                Drop(client, false);
                m_connected = false;
            }
        }
        // A client accepted in this pass has zero revents here, so the blocking recv waits for a
        // later poll to report data.
        if (client >= 0 && (watched[3].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(client, bytes, sizeof bytes, 0);
            if (n > 0) {
                WriteAll(m_device, bytes, n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                Drop(client, false);
                m_connected = false;
            }
        }
    }
}
