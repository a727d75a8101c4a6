#pragma once

// The stop as every host of the controller gives it, the console's STOP and closing and the
// guardian's stop after the console's end alike: the stop command, a pause, then the status
// until the axes stand, with the stop again while one still moves. Plain C++ with no Qt, so
// that the guardian runs the very same routine.

#include <chrono>
#include <optional>

// What a status poll of the axes found.
enum class AxesPolled {
    Standing, // every axis polled stands
    Moving,   // at least one still moves
    Failed,   // an exchange failed: the line may now hold an unfinished command
};

// The line as the stop speaks on it.
class StopLine
{
public:
    virtual ~StopLine() = default;

    // The stop command, each character acknowledged, then its carriage return.
    virtual bool SendStop() = 0;
    virtual AxesPolled PollAxes() = 0;
    // After a failed exchange: the line back to a state in which the next command is taken as
    // sent. Never a bare carriage return, which would complete whatever the controller holds.
    virtual void CleanLine() = 0;
    // Nothing more can be said on the line (the device gone, or the link given up).
    virtual bool IsLost() const = 0;
    virtual void Pause(std::chrono::milliseconds pause) = 0;
    // The clock the stop's own windows are measured on.
    virtual std::chrono::nanoseconds Now() const = 0;
};

struct StopPlan {
    // The line may hold the start of a command left unfinished; a stop that joined it is lost
    // with it, so the first report of a move gets the stop again at once.
    bool leftoverSuspected = false;
    // The line's cleaning after a failed exchange ends any such leftover; otherwise a failure
    // makes one suspected.
    bool cleaningEndsLeftovers = false;
    // The polls end at the first look this far past the first stop; none when unset.
    std::optional<std::chrono::nanoseconds> limit;
    // Exchanges that fail one after the other before the stop gives the line up; none when
    // unset (then the limit ends it).
    std::optional<int> failuresInRow;
};

struct StopOutcome {
    bool standing = false; // the axes were seen standing after a stop the controller took
    bool lost = false;     // the line was lost first
    bool answered = false; // at least one exchange succeeded
    int stopsSent = 0;     // stop commands the controller acknowledged
    int polls = 0;         // status polls answered
    bool lastPollMoving = false;
};

StopOutcome StopAndPoll(StopLine& line, const StopPlan& plan);
