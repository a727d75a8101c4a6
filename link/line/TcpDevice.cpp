#include "link/line/TcpDevice.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A received slice is thrown away this many times at most when the input is emptied: a server
// that never stops sending must not keep the emptying going for ever.
constexpr int kMaxFlushRounds = 64;

// getaddrinfo(3) blocks for as long as the resolver takes. A name is looked up on a thread of its
// own, which the opening waits for no longer than its deadline; a lookup given up ends on its
// own, and what it found is freed then.
class HostLookup
{
public:
    struct Found {
        int status = EAI_AGAIN; // getaddrinfo's, EAI_AGAIN while none has come
        bool done = false;
        addrinfo* addresses = nullptr;
        ~Found()
        {
            if (addresses)
                ::freeaddrinfo(addresses);
        }
    };

    // The addresses of the host, or why there are none; done is false when the deadline passed.
    static std::shared_ptr<Found> Run(const QByteArray& host, const QByteArray& port, const QDeadlineTimer& deadline)
    {
        auto found = std::make_shared<Found>();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        // An address needs no resolver: it is taken at once.
        hints.ai_flags |= AI_NUMERICHOST;
        if (::getaddrinfo(host.constData(), port.constData(), &hints, &found->addresses) == 0) {
            found->status = 0;
            found->done = true;
            return found;
        }
        found->addresses = nullptr;
        hints.ai_flags &= ~AI_NUMERICHOST;
        auto shared = std::make_shared<Shared>();
        std::thread([shared, found, host, port, hints] {
            addrinfo* addresses = nullptr;
            const int status = ::getaddrinfo(host.constData(), port.constData(), &hints, &addresses);
            const std::lock_guard<std::mutex> lock(shared->mutex);
            found->status = status;
            found->addresses = addresses;
            found->done = true;
            shared->arrived.notify_all();
        }).detach();
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->arrived.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                                 [&] { return found->done; });
        if (found->done)
            return found;
        // Given up: the lookup keeps what it finds to itself.
        return std::make_shared<Found>();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable arrived;
    };
};

bool SetOption(int fd, int level, int name, int value)
{
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// The connection is of no use without its stop being seen in time: each small write goes out at
// once, and a server that stops answering ends it.
bool SetLineOptions(int fd)
{
    return SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1) && SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1)
           && SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, int(CTcpDevice::kKeepAliveIdle.count()))
           && SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, int(CTcpDevice::kKeepAliveInterval.count()))
           && SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, CTcpDevice::kKeepAliveProbes)
           && SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, int(CTcpDevice::kUserTimeout.count()));
}

// Connects a non-blocking socket by the deadline: 0, or the error it failed with.
int ConnectBy(int fd, const addrinfo& address, const QDeadlineTimer& deadline)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    for (;;) {
        pollfd writable{fd, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

} // namespace

std::optional<CommOpenResult> CTcpDevice::CheckBeforeOpening(const QString& where)
{
    if (!TcpAddress::Parse(where))
        return OpenDiagnosis::BadServerAddress(where, TcpAddress::Expected());
    return std::nullopt;
}

CommOpenResult CTcpDevice::Open(const QString& where)
{
    Close();
    const std::optional<TcpAddress> address = TcpAddress::Parse(where);
    if (!address)
        return OpenDiagnosis::BadServerAddress(where, TcpAddress::Expected());
    return Connect(where, *address);
}

CommOpenResult CTcpDevice::Connect(const QString& where, const TcpAddress& address)
{
    const auto started = std::chrono::steady_clock::now();
    const QDeadlineTimer deadline(kConnectTimeout);
    const std::shared_ptr<HostLookup::Found> found =
        HostLookup::Run(address.host.toLocal8Bit(), QByteArray::number(address.port), deadline);
    if (!found->done)
        return OpenDiagnosis::ServerTimedOut(where, kConnectTimeout);
    if (found->status != 0)
        return OpenDiagnosis::UnknownHost(where, address.host, QString::fromLocal8Bit(::gai_strerror(found->status)));

    int error = ETIMEDOUT;
    for (const addrinfo* each = found->addresses; each && !deadline.hasExpired(); each = each->ai_next) {
        const int fd = ::socket(each->ai_family, each->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, each->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        if (!SetLineOptions(fd)) {
            error = errno;
            ::close(fd);
            continue;
        }
        error = ConnectBy(fd, *each, deadline);
        if (error == 0) {
            m_fd = fd;
            break;
        }
        ::close(fd);
    }
    if (m_fd < 0)
        return error == ETIMEDOUT && deadline.hasExpired() ? OpenDiagnosis::ServerTimedOut(where, kConnectTimeout)
                                                           : OpenDiagnosis::ConnectionError(where, error);

    const auto handshake = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    m_holdsFor = kServerHolds + 2 * handshake;
    m_lossError = 0;
    CommOpenResult result;
    result.device = where;
    return result;
}

// The settings of the serial line are the server's: they are configured on the server, which
// the raw TCP port cannot set.
CommOpenResult CTcpDevice::Apply(const LineSettings&, const QString&)
{
    return {};
}

void CTcpDevice::Close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    m_holdsFor = {};
}

ssize_t CTcpDevice::Write(const char* bytes, std::size_t count)
{
    // A connection the server closed must not end the console with SIGPIPE.
    const ssize_t n = ::send(m_fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EINTR)
        m_lossError = errno;
    return n;
}

TtyReadOutcome CTcpDevice::Read(const std::function<void(const char* bytes, std::size_t count)>& take)
{
    // The end of the stream (the server's close) leaves errno as it was; a reset or a time-out
    // sets it.
    errno = 0;
    const TtyReadOutcome outcome = ReadReportedTty(m_fd, take);
    if (outcome == TtyReadOutcome::HungUp)
        m_lossError = errno;
    return outcome;
}

// A socket has no driver's buffer to empty: what it has received is read and thrown away.
bool CTcpDevice::FlushInput()
{
    char chunk[4096];
    for (int round = 0; round < kMaxFlushRounds; ++round) {
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        m_lossError = n < 0 ? errno : 0;
        return false;
    }
    return true;
}

QString CTcpDevice::Describe() const
{
    return QStringLiteral("serial server; the line's settings are the server's");
}

QString CTcpDevice::DescribeLoss(Loss loss)
{
    // An error the connection ended with, that no read or write has taken yet.
    if (m_lossError == 0 && m_fd >= 0) {
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0)
            m_lossError = pending;
    }
    switch (m_lossError) {
    case 0:
        return loss == Loss::HungUp ? QStringLiteral("the serial server closed the connection")
                                    : QStringLiteral("the connection to the serial server failed");
    case ECONNRESET:
    case EPIPE:
        return QStringLiteral("the serial server reset the connection");
    case ETIMEDOUT:
        return QStringLiteral("the serial server stopped answering");
    case EHOSTUNREACH:
    case ENETUNREACH:
        return QStringLiteral("no route to the serial server");
    default:
        return QStringLiteral("the connection to the serial server failed: %1")
            .arg(QString::fromLocal8Bit(std::strerror(m_lossError)));
    }
}
