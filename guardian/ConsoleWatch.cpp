#include "guardian/ConsoleWatch.h"

#include "plain/GuardianProtocol.h"
#include "resources/axes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A process killed with SIGKILL is gone in a few milliseconds, even when it was stopped; one
// stuck in the kernel (a device that does not answer a close) is not waited for beyond this.
constexpr auto kEndLimit = 500ms;

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

enum class Told { Nothing, Something, Leave, Closed };

// One answer for each renewal and question, at once and without waiting: the console takes them
// before it asks again.
void Answer(int consoleFd, int questions)
{
    const std::string answers(size_t(questions), GuardianProtocol::kAnswer);
    [[maybe_unused]] const ssize_t sent =
        ::send(consoleFd, answers.data(), answers.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Takes what the console has written so far, without waiting, and answers its questions.
Told TakeTold(int consoleFd, ConsoleWatch& watch)
{
    Told told = Told::Nothing;
    int questions = 0;
    const auto answered = [&] {
        if (questions > 0)
            Answer(consoleFd, std::exchange(questions, 0));
    };
    for (;;) {
        char bytes[64];
        const ssize_t n = ::read(consoleFd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            answered();
            return told;
        }
        // The end of the file, or a reset: every descriptor of the console's end is closed.
        if (n <= 0)
            return Told::Closed;
        told = Told::Something;
        for (ssize_t i = 0; i < n; ++i) {
            const char byte = bytes[i];
            if (byte == GuardianProtocol::kLeave)
                return Told::Leave;
            if (byte == GuardianProtocol::kLeaseRenew || byte == GuardianProtocol::kQuestion)
                ++questions;
            if (byte == GuardianProtocol::kLeaseRenew)
                watch.leaseHeld = true;
            else if (byte == GuardianProtocol::kLeaseEnd)
                watch.leaseHeld = false;
            else if (KorvoAxes::IsAxisLetter(byte) && watch.axes.find(byte) == std::string::npos)
                watch.axes += byte;
        }
    }
}

} // namespace

ConsoleWatch WatchConsole(int consoleFd, int lineFd)
{
    ConsoleWatch watch;
    Clock::time_point renewBy = Clock::time_point::max();
    for (;;) {
        // The line is watched for its hang-up alone (no bytes asked for): its bytes are the
        // console's. A serial server that closed the connection has shut only its half of it.
        pollfd watched[] = {{consoleFd, POLLIN, 0}, {lineFd, POLLRDHUP, 0}};
        const int timeout = watch.leaseHeld ? MillisecondsUntil(renewBy) : -1;
        const int ready = ::poll(watched, 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            watch.end = ConsoleEnd::Ended;
            return watch;
        }
        if (watched[1].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) {
            watch.end = ConsoleEnd::LineHungUp;
            return watch;
        }
        // Read on every wake, the time-out's too: renewals that waited in the socket while the
        // guardian itself waited for a processor are a console that answered.
        switch (TakeTold(consoleFd, watch)) {
        case Told::Leave:
            watch.end = ConsoleEnd::Left;
            return watch;
        case Told::Closed:
            watch.end = ConsoleEnd::Ended;
            return watch;
        case Told::Something:
            renewBy = Clock::now() + GuardianProtocol::kLeaseTime;
            break;
        case Told::Nothing:
            if (watch.leaseHeld && Clock::now() >= renewBy) {
                watch.end = ConsoleEnd::StoppedAnswering;
                return watch;
            }
            break;
        }
    }
}

bool EndUnansweringConsole(pid_t console, int consoleFd)
{
    if (::getppid() == console)
        ::kill(console, SIGKILL);
    // The console's end of the socket closes with the last of its threads: from then on none of
    // them is inside a write to the line.
    const Clock::time_point limit = Clock::now() + kEndLimit;
    ConsoleWatch ignored;
    for (;;) {
        pollfd socket{consoleFd, POLLIN, 0};
        const int ready = ::poll(&socket, 1, MillisecondsUntil(limit));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (TakeTold(consoleFd, ignored) == Told::Closed)
            return true;
    }
}
