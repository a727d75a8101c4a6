#pragma once

#include "guardian/GuardianLine.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// What the guardian's stop came to.
struct AxisStopOutcome {
    bool standing = false;   // every axis polled reports standing
    bool noAnswer = false;   // not one exchange succeeded
    int stopsSent = 0;       // stop commands the controller acknowledged
    int polls = 0;           // status queries answered
    std::string stillMoving; // the axes the last polls found moving
    struct Position {
        char axis;
        std::optional<long> counter;
    };
    std::vector<Position> positions; // read back once the axes stand
    std::chrono::milliseconds took{0};
};

// Stops the axes the way STOP does (plain/StopAndPoll.h), after letting the dead console's
// last answers pass, with the stop again at the first report of a move (a stop that joined the
// start of a command the console left unfinished is lost with it), every axis the console
// addressed polled, and the position of each read back once all stand. It never sends a carriage
// return that does not close a command of its own whose every character was acknowledged: a
// lone one would complete whatever the controller's buffer holds. Gives up at the limit.
AxisStopOutcome StopAxes(GuardianLine& line, const std::string& axes);

// How long the guardian tries before it gives up and says so.
constexpr std::chrono::seconds kStopLimit{10};
