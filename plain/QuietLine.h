#pragma once

// How long a host of the line waits for it to fall quiet before it trusts that no answer is still
// on its way: the console at its opening, after its first command and after a failed exchange,
// the guardian before its stop. Plain C++ with no Qt: both wait alike, on a direct line and through a USB adapter.

#include <algorithm>
#include <chrono>

namespace QuietLine {

struct Window {
    // A line that has carried nothing for this long has no answer left on its way.
    std::chrono::milliseconds quiet;
    // A line that keeps sending is not waited for longer than this.
    std::chrono::milliseconds limit;
};

// The controller answers within a few byte times (one is 1.04 ms at 9600 baud): on a direct line
// some ten byte times of quiet mean that nothing more is coming.
constexpr std::chrono::milliseconds kDirectQuiet{10};
// The console is not held up longer than this by a line that never falls quiet.
constexpr std::chrono::milliseconds kConsoleLimit{100};
// The guardian's stop must not wait longer than this for such a line.
constexpr std::chrono::milliseconds kBeforeStopLimit{50};

// A line that keeps sending is not waited for longer than the limit, or than this many quiet
// windows when a longer quiet is asked for.
constexpr int kLimitInQuiets = 5;

// A USB adapter holds what it receives for up to its latency timer before it hands it on (the
// timer is 0 for a direct line, and taken as 0 when nobody knows it), so an answer may come that
// much later than on a direct line: the quiet window grows by the timer. The limit grows by twice
// the timer: the last answer may come one timer late, and the quiet after it lasts one timer
// longer.
constexpr Window Through(std::chrono::milliseconds latencyTimer, std::chrono::milliseconds directQuiet,
                         std::chrono::milliseconds directLimit)
{
    const std::chrono::milliseconds held = std::max(latencyTimer, std::chrono::milliseconds(0));
    return {std::max(directQuiet, kDirectQuiet) + held, directLimit + 2 * held};
}

// The console's wait at its opening and after its first command, and after an exchange that
// failed, when the answers still owed may come as late as the controller was slow to give them
// (lateAnswers, the least quiet that then counts).
constexpr Window ForConsole(std::chrono::milliseconds latencyTimer,
                            std::chrono::milliseconds lateAnswers = kDirectQuiet)
{
    const Window window = Through(latencyTimer, lateAnswers, kConsoleLimit);
    return {window.quiet, std::max(window.limit, window.quiet * kLimitInQuiets)};
}

// The guardian's wait before its stop and after an exchange of it that failed. Answers as late as
// the line has shown itself to give them (lateAnswers) may follow one another: then the line is
// waited for as long as the console waits after a failure.
constexpr Window ForStop(std::chrono::milliseconds latencyTimer, std::chrono::milliseconds lateAnswers = kDirectQuiet)
{
    const Window window = Through(latencyTimer, lateAnswers, kBeforeStopLimit);
    if (lateAnswers <= kDirectQuiet)
        return window;
    return {window.quiet, std::max(window.limit, window.quiet * kLimitInQuiets)};
}

} // namespace QuietLine
