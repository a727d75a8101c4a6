/*
 * Puts the calling process back on the normal policy, then brings its nice value down towards 0.
 * The steps are independent: a refused policy change still lets the nice value be tried, and both
 * failures end up in one returned sentence.
 */
#include "guardian/NormalPriority.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/resource.h>

namespace {

constexpr int kNormalNice = 0;

std::string PolicyName(int policy)
{
    switch (policy) {
    case SCHED_IDLE:
        return "SCHED_IDLE";
    case SCHED_BATCH:
        return "SCHED_BATCH";
    case SCHED_FIFO:
        return "SCHED_FIFO";
    case SCHED_RR:
        return "SCHED_RR";
    default:
        return "policy " + std::to_string(policy);
    }
}

// The lowest nice value the process may take: RLIMIT_NICE allows 20 - limit, and what it has
// already it may keep.
int LowestNiceAllowed(int current)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0)
        return current;
    // Capped before the cast, since an unlimited RLIMIT_NICE does not fit an int. With nice 10, a
    // limit of 15 gives 5, a limit of 0 gives 20 and so keeps 10.
    const rlim_t allowed = std::min<rlim_t>(limit.rlim_cur, 40);
    return std::min(current, std::max(kNormalNice, 20 - int(allowed)));
}

} // namespace

std::string RunAtNormalPriority()
{
    std::string problem;
    const int policy = ::sched_getscheduler(0);
    if (policy >= 0 && policy != SCHED_OTHER) {
        const sched_param normal{};
        if (::sched_setscheduler(0, SCHED_OTHER, &normal) != 0)
            problem =
                "it keeps the console's scheduling policy " + PolicyName(policy) + " (" + std::strerror(errno) + ")";
    }

    // -1 is also a valid nice value, so only errno tells a failure. A negative nice is left as it
    // is.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && nice > kNormalNice && ::setpriority(PRIO_PROCESS, 0, kNormalNice) != 0) {
        const int lowest = LowestNiceAllowed(nice);
        if (lowest < nice)
            ::setpriority(PRIO_PROCESS, 0, lowest);
        errno = 0;
        // Read back, so the text reports the value really in effect.
        const int now = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0 && now > kNormalNice) {
            problem += problem.empty() ? "it" : ", and";
            problem += " runs at nice " + std::to_string(now) + ", not " + std::to_string(kNormalNice);
        }
    }
    if (problem.empty())
        return problem;
    return "korvo-guardian: " + problem + ": a console that dies on a busy machine may have its axis stopped late";
}
