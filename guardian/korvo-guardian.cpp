// korvo-guardian: the guardian of a line that korvo-console holds open. The console starts it
// beside every real line it opens (plain/GuardianProtocol.h says how); it then waits, sending
// nothing, until the console either tells it to leave, on an orderly close that has stopped the
// axes itself, or ends without doing so: killed, crashed, or ended by Qt when the X connection
// broke; or, while a move could run, lets its lease lapse, and is ended by the guardian. Then it
// stops the axes the console addressed, releases the port and says what it did, on standard
// error, in the console's trace and in the operator's notice file. No Qt, no display: what ended
// the console cannot end it too.

#include "guardian/AxisStop.h"
#include "guardian/BoundedWork.h"
#include "guardian/ConsoleProcess.h"
#include "guardian/ConsoleWatch.h"
#include "guardian/GuardianLine.h"
#include "guardian/LockFileTakeover.h"
#include "guardian/NormalPriority.h"
#include "plain/GuardianProtocol.h"
#include "plain/OperatorNotices.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace GuardianProtocol;
using namespace std::chrono_literals;

// Once the line is safe, the guardian's last words (the lock file's removal, the operator's
// notice, its lines for the trace and standard error) are given this long; then it ends, leaving
// the lines to a process of their own and what is not done undone.
constexpr auto kLastWordsLimit = 500ms;
// A trace or a standard error that takes them later is waited for this long.
constexpr std::chrono::seconds kLastWordsPatience{60};

struct Options {
    std::string device;
    std::string lockFile;
    pid_t consolePid = 0;
    std::optional<long long> traceOriginNs;
    std::chrono::milliseconds latencyTimer{0};
};

std::optional<long long> Number(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0)
        return std::nullopt;
    return value;
}

bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

std::optional<Options> ReadOptions(int argc, char* argv[], std::string& problem)
{
    Options options;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            problem = option + " needs a value";
            return std::nullopt;
        }
        const char* value = argv[i + 1];
        if (option == kDeviceOption) {
            options.device = value;
        } else if (option == kLockFileOption) {
            options.lockFile = value;
        } else if (option == kConsolePidOption) {
            const std::optional<long long> pid = Number(value);
            if (!pid || *pid == 0) {
                problem = option + " needs a process number";
                return std::nullopt;
            }
            options.consolePid = pid_t(*pid);
        } else if (option == kLatencyTimerOption) {
            const std::optional<long long> timer = Number(value);
            if (!timer) {
                problem = option + " needs milliseconds";
                return std::nullopt;
            }
            options.latencyTimer = std::chrono::milliseconds(*timer);
        } else if (option == kTraceOriginOption) {
            options.traceOriginNs = Number(value);
            if (!options.traceOriginNs) {
                problem = option + " needs nanoseconds";
                return std::nullopt;
            }
        } else {
            problem = "unknown option " + option;
            return std::nullopt;
        }
    }
    if (options.device.empty() || options.consolePid == 0)
        problem = "--device and --console-pid are needed";
    else if (!IsOpen(kLineFd) || !IsOpen(kConsoleFd) || (options.traceOriginNs && !IsOpen(kTraceFd)))
        problem = "started without the console's descriptors";
    if (!problem.empty())
        return std::nullopt;
    return options;
}

// The console's name as the system shows it, for the report.
std::string ProcessName(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return "the console";
    char name[64] = {};
    const bool read = std::fgets(name, sizeof name, file) != nullptr;
    std::fclose(file);
    std::string text = read ? name : "";
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.empty() ? "the console" : text;
}

// The local time of day, "14:02", for the operator's notice.
std::string LocalTimeOfDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = {};
    if (!::localtime_r(&now, &local) || std::strftime(text, sizeof text, "%H:%M", &local) == 0)
        return "an unknown time";
    return text;
}

std::string Times(int count)
{
    return count == 1 ? "once" : count == 2 ? "twice" : std::to_string(count) + " times";
}

std::string Counted(int count, const char* what)
{
    return std::to_string(count) + ' ' + what + (count == 1 ? "" : "s");
}

// The axes and where they stand, "X at 20480, Y at 0".
std::string Standing(const AxisStopOutcome& outcome)
{
    std::string text;
    for (size_t i = 0; i < outcome.positions.size(); ++i) {
        const AxisStopOutcome::Position& position = outcome.positions[i];
        text += std::string(i == 0 ? "" : ", ") + position.axis;
        if (position.counter)
            text += " at " + std::to_string(*position.counter);
    }
    return text;
}

std::string Report(const Options& options, const std::string& consoleName, const ConsoleWatch& watch,
                   const AxisStopOutcome& outcome, bool lost)
{
    std::string report = "korvo-guardian: " + consoleName + " (PID " + std::to_string(options.consolePid) + ") ";
    if (watch.end == ConsoleEnd::StoppedAnswering)
        report += "stopped answering while a move could run (no renewal of its lease for "
                  + std::to_string(kLeaseTime.count()) + " ms) and was ended, with " + options.device + " open; ";
    else
        report += "ended with " + options.device + " open; ";
    const std::string took = std::to_string(outcome.took.count()) + " ms";
    const std::string stops = "E sent " + Times(outcome.stopsSent);
    if (outcome.standing) {
        report += "stopped:";
        if (outcome.positions.empty())
            report += " no axis had been addressed";
        for (size_t i = 0; i < outcome.positions.size(); ++i) {
            const AxisStopOutcome::Position& position = outcome.positions[i];
            report += std::string(i == 0 ? " " : ", ") + position.axis + " stands";
            if (position.counter)
                report += " at " + std::to_string(*position.counter);
        }
        report += " (" + stops + ", " + Counted(outcome.polls, "status poll") + ", " + took + ")";
    } else if (lost) {
        report += "the line was lost before the axes were known to stand: stop them at the controller";
    } else if (outcome.noAnswer) {
        report += "gave up after " + took
                  + ": the controller does not answer, the axes may still move: "
                    "stop them at the controller";
    } else {
        report += "gave up after " + took + ": ";
        report += outcome.stillMoving.empty() ? std::string("its answers kept failing")
                                              : outcome.stillMoving + " still reports moving";
        report += " (" + stops + "): stop it at the controller";
    }
    return report + "; the line is released";
}

// The same for the operator, who reads it at the next start: "The console ended at 14:02 while X
// moved; its guardian stopped X at 20480."
std::string Notice(const Options& options, const std::string& at, const ConsoleWatch& watch,
                   const AxisStopOutcome& outcome, bool lost)
{
    std::string notice = watch.end == ConsoleEnd::StoppedAnswering ? "The console stopped answering at " + at
                                                                   : "The console ended at " + at;
    if (watch.leaseHeld && !watch.axes.empty())
        notice += " while " + watch.axes + " could move";
    notice += " on " + options.device + "; its guardian ";
    if (watch.end == ConsoleEnd::StoppedAnswering)
        notice += "ended it and ";
    if (outcome.standing)
        notice += outcome.positions.empty() ? "sent the stop" : "stopped " + Standing(outcome);
    else if (lost)
        notice += "lost the line before the axes were known to stand: check them at the machine";
    else
        notice += "could not confirm that the axes stand: check them at the machine";
    return notice + '.';
}

// A text written whole to a descriptor, as far as it takes it: the console's trace is
// non-blocking, and then waited for until it takes more.
void WriteAll(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd writable{fd, POLLOUT, 0};
            if (::poll(&writable, 1, -1) < 0 && errno != EINTR)
                return;
            continue;
        }
        if (n <= 0)
            return;
        written += size_t(n);
    }
}

// A text for a reader that may not take it now (a terminal paused with Ctrl-S, a pipe whose
// reader stopped): written by a process of its own, which waits for the reader as long as the
// patience lasts, so that the guardian itself ends in a moment and the words still reach a
// reader that comes back. The process's number, or -1 when there is none (then the text is lost).
pid_t SayLater(int fd, const std::string& text)
{
    const pid_t sayer = ::fork();
    if (sayer != 0)
        return sayer;
    // Only calls that are safe in the child of a process with threads.
    ::alarm(unsigned(kLastWordsPatience.count()));
    WriteAll(fd, text);
    ::_exit(0);
}

// Reaps a process started by SayLater when it ends by the deadline; one that has not is left to
// end on its own.
void Await(pid_t sayer, std::chrono::steady_clock::time_point deadline)
{
    if (sayer <= 0)
        return;
    while (::waitpid(sayer, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

} // namespace

int main(int argc, char* argv[])
{
    // A logout, Ctrl+C or kill that reaches the guardian waits until the line is safe; a write
    // to a reader that is gone fails instead of ending the program.
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : {SIGHUP, SIGINT, SIGTERM})
        sigaddset(&held, signalNumber);
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::string problem;
    const std::optional<Options> options = ReadOptions(argc, argv, problem);
    if (!options) {
        std::fprintf(stderr, "korvo-guardian: %s; it is started by korvo-console only\n", problem.c_str());
        return kExitUsage;
    }
    // Said once, with the rest, when the guardian is done with the line.
    const std::string priorityProblem = RunAtNormalPriority();
    const std::string consoleName = ProcessName(options->consolePid);
    const ConsoleProcess consoleProcess(options->consolePid);
    // The console's working folder is not kept busy for as long as the console lives.
    [[maybe_unused]] const int moved = ::chdir("/");
    GuardianLine line(kLineFd, options->latencyTimer);
    if (options->traceOriginNs)
        line.TraceTo(GuardianLine::Clock::time_point(std::chrono::nanoseconds(*options->traceOriginNs)));

    ::fcntl(kConsoleFd, F_SETFL, ::fcntl(kConsoleFd, F_GETFL) | O_NONBLOCK);
    const ConsoleWatch watch = WatchConsole(kConsoleFd, kLineFd);
    // Told to leave, the console has stopped the axes itself; with the line gone there is nothing
    // left to stop, and the console sees the loss itself.
    const bool stopping = watch.end != ConsoleEnd::Left && watch.end != ConsoleEnd::LineHungUp;
    std::optional<AxisStopOutcome> outcome;
    std::string report;
    std::string notice;
    std::shared_ptr<LockFileTakeover> lockFile;
    std::optional<BoundedWork> takeover;
    if (stopping) {
        const std::string at = LocalTimeOfDay();
        const GuardianLine::Clock::time_point giveUp = GuardianLine::Clock::now() + kStopLimit;
        // Nothing of the console's may reach the line after the guardian's first byte: its
        // process is gone before that.
        const bool ended =
            (watch.end != ConsoleEnd::StoppedAnswering || EndUnansweringConsole(options->consolePid, kConsoleFd))
            && consoleProcess.WaitUntilGone(giveUp);

        // The lock file names the guardian while it works, so that no other program finds it stale
        // meanwhile; on a slow file system that must not hold the stop up.
        if (!options->lockFile.empty()) {
            lockFile = std::make_shared<LockFileTakeover>();
            takeover.emplace([lockFile, path = options->lockFile, console = options->consolePid] {
                lockFile->TakeOver(path, console);
            });
        }
        outcome = StopAxes(line, watch.axes);

        // The exclusive mode first and the lock file last: a program that finds the lock file gone
        // finds the device free too.
        ::ioctl(kLineFd, TIOCNXCL);
        ::close(kLineFd);

        report = Report(*options, consoleName, watch, *outcome, line.IsLost());
        if (!ended)
            report += " (the console did not end within the limit and may have written after the stop)";
        line.Note(report);
        notice = Notice(*options, at, watch, *outcome, line.IsLost());
    }
    if (!priorityProblem.empty())
        line.Note(priorityProblem);

    // The line is safe now; what is left to say is said without waiting for slow readers.
    const BoundedWork::Clock::time_point said = BoundedWork::Clock::now() + kLastWordsLimit;
    std::string errors = report.empty() ? std::string() : report + '\n';
    if (!priorityProblem.empty())
        errors += priorityProblem + '\n';
    bool allSaid = true;
    {
        std::optional<BoundedWork> release;
        if (takeover && (allSaid = takeover->WaitUntil(said)))
            release.emplace([lockFile] { lockFile->Remove(); });
        std::optional<BoundedWork> toNotices;
        if (!notice.empty())
            toNotices.emplace([notice] { OperatorNotices::Append(notice); });
        const pid_t toStandardError = errors.empty() ? -1 : SayLater(STDERR_FILENO, errors);
        const std::string traced = line.TakeTrace();
        const pid_t toTrace = traced.empty() ? -1 : SayLater(kTraceFd, traced);
        for (std::optional<BoundedWork>* work : {&release, &toNotices})
            allSaid = (!*work || (*work)->WaitUntil(said)) && allSaid;
        for (const pid_t sayer : {toStandardError, toTrace})
            Await(sayer, said);
        const int status = !outcome || outcome->standing ? kExitStopped : kExitGaveUp;
        if (!allSaid)
            std::_Exit(status);
        return status;
    }
}
