/*
 * Relays bytes between a pseudo-terminal and a controller's device on one background thread. Start
 * opens every descriptor before it launches the thread, Run then moves the data through local
 * queues, and Stop joins the thread before the descriptors are closed. Because of that order the
 * descriptors need no lock; the stop flag is atomic and the eventfd interrupts a waiting poll.
 */
#include "sim/AdapterStandIn.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it must run before another system call can change it.
QString SystemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool MakeRaw(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Writes what the descriptor takes now and drops it from the front of the bytes.
void WriteSome(int fd, std::string& bytes)
{
    // A partial write removes just the bytes taken; after a failure all stay queued for a later
    // round.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0)
        bytes.erase(0, size_t(written));
}

// Reads what the descriptor holds now; false at its end or on an error other than having
// nothing.
bool ReadSome(int fd, std::string& into)
{
    char chunk[256];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0)
        into.append(chunk, size_t(got));
    // A read of 0 bytes is the end of the line; EAGAIN and EINTR count as success with nothing
    // added.
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
}

} // namespace

AdapterStandIn::~AdapterStandIn()
{
    Stop();
}

bool AdapterStandIn::Start(const QString& controllerDevice, std::chrono::milliseconds latencyTimer, QString* error)
{
    // The message is built before CloseAll, whose close calls could overwrite errno.
    auto fail = [&](const char* what) {
        if (error)
            *error = SystemError(what);
        CloseAll();
        return false;
    };
    m_latencyTimer = std::max(latencyTimer, std::chrono::milliseconds(0));
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0)
        return fail("eventfd");
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    char name[128];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0)
        return fail("ptsname_r");
    // With no slave side open the master would report a hangup, and Run leaves on that.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0 || !MakeRaw(m_slave))
        return fail("the stand-in's own line");
    m_controller = ::open(controllerDevice.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_controller < 0 || !MakeRaw(m_controller))
        return fail("the controller's line");
    m_slavePath = QString::fromLocal8Bit(name);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void AdapterStandIn::Stop()
{
    if (m_thread.joinable()) {
        // Set before the wake-up, so that the thread finds the flag when poll returns. It is not
        // cleared afterwards.
        m_stopRequested = true;
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    CloseAll();
}

void AdapterStandIn::CloseAll()
{
    for (int* fd : {&m_master, &m_slave, &m_controller, &m_wake}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void AdapterStandIn::Run()
{
    const Clock::time_point start = Clock::now();
    struct Held {
        std::string bytes;
        Clock::time_point due;
    };
    std::deque<Held> held;    // the controller's bytes, each with its packet's time
    std::string toHost;       // handed on, not yet taken by the host's side
    std::string toController; // the host's bytes, not yet taken by the controller's line

    // The next packet leaves when the timer runs out: the timer restarts with every packet, and
    // an adapter with nothing to say sends an empty one, so packets leave at whole timers.
    auto nextPacket = [&](Clock::time_point now) {
        if (m_latencyTimer.count() == 0)
            return now;
        // Rounds up to a whole timer. With a 16 ms timer, bytes read 20 ms after the start leave
        // at 32 ms; bytes read at exactly 16 ms leave at 16 ms, because one tick is taken off
        // before the division.
        const auto timers = (now - start + m_latencyTimer - Clock::duration(1)) / m_latencyTimer;
        return start + timers * m_latencyTimer;
    };

    while (!m_stopRequested) {
        const Clock::time_point now = Clock::now();
        // Due times do not decrease along the queue, so checking the front is enough.
        while (!held.empty() && held.front().due <= now) {
            toHost += held.front().bytes;
            held.pop_front();
        }
        if (!toHost.empty())
            WriteSome(m_master, toHost);
        if (!toController.empty())
            WriteSome(m_controller, toController);

        // POLLOUT is asked for only while bytes wait; a writable line would otherwise end every
        // poll at once and keep the loop spinning.
        pollfd fds[3] = {{m_wake, POLLIN, 0},
                         {m_master, short(POLLIN | (toHost.empty() ? 0 : POLLOUT)), 0},
                         {m_controller, short(POLLIN | (toController.empty() ? 0 : POLLOUT)), 0}};
        int timeoutMs = -1;
        if (!held.empty()) {
            // Rounded up, since 0.4 ms cut to 0 would make poll return repeatedly until the packet
            // is due.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(held.front().due - Clock::now());
            timeoutMs = int(std::max<long long>(left.count(), 0));
        }
        if (::poll(fds, 3, timeoutMs) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN) {
            if (!ReadSome(m_master, toController))
                return;
        }
        if (fds[2].revents & POLLIN) {
            std::string bytes;
            if (!ReadSome(m_controller, bytes))
                return;
            if (!bytes.empty())
                held.push_back({bytes, nextPacket(Clock::now())});
        }
        // A hangup ends the relay but leaves the thread joinable; Stop still joins it and closes
        // the descriptors.
        if ((fds[1].revents | fds[2].revents) & (POLLHUP | POLLERR | POLLNVAL))
            return;
    }
}
