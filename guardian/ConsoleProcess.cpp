#include "guardian/ConsoleProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How often a kernel without process descriptors is asked.
constexpr auto kLookEvery = 2ms;

} // namespace

ConsoleProcess::ConsoleProcess(pid_t pid) : m_pid(pid), m_wasParent(::getppid() == pid)
{
    // Held while the console lives (it is the guardian's parent, so its number cannot pass to
    // another process meanwhile): the descriptor names this process and no later one.
    m_processFd = int(::syscall(SYS_pidfd_open, pid, 0));
}

ConsoleProcess::~ConsoleProcess()
{
    if (m_processFd >= 0)
        ::close(m_processFd);
}

bool ConsoleProcess::WaitUntilGone(Clock::time_point deadline) const
{
    for (;;) {
        if (m_processFd >= 0) {
            // Readable once the process has ended, a zombie not yet reaped included.
            pollfd process{m_processFd, POLLIN, 0};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            const int ready = ::poll(&process, 1, int(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
            if (ready < 0 && errno == EINTR)
                continue;
            return ready != 0;
        }
        if (HasGone())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLookEvery);
    }
}

bool ConsoleProcess::HasGone() const
{
    // A parent that has ended leaves its children to another: the guardian's parent changes at
    // the very moment the console's process is gone.
    if (m_wasParent)
        return ::getppid() != m_pid;
    return ::kill(m_pid, 0) != 0 && errno == ESRCH;
}
