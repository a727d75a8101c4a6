/*
 * Brings the addressed axes to a stand over the guardian's line and records how that went. A stop
 * command goes out first, then rounds of status queries, with further stops between them, until a
 * complete round finds nothing moving. A lost line or the time limit, both checked between rounds,
 * also ends the loop. Failed exchanges are settled so that the next command does not start on
 * stale bytes.
 */
#include "guardian/AxisStop.h"

#include "console/LineProtocol.h"

#include <thread>

namespace {

using Clock = GuardianLine::Clock;

bool SendStop(GuardianLine& line, AxisStopOutcome& outcome)
{
    if (!line.SendCommand(KorvoLine::kStopCommand)) {
        line.Settle();
        return false;
    }
    ++outcome.stopsSent;
    std::this_thread::sleep_for(KorvoLine::kStopSettle);
    return true;
}

} // namespace

AxisStopOutcome StopAxes(GuardianLine& line, const std::string& axes)
{
    AxisStopOutcome outcome;
    const Clock::time_point start = Clock::now();
    const Clock::time_point limit = start + kStopLimit;

    line.Settle();
    bool stopTaken = SendStop(line, outcome);
    Clock::time_point lastStop = Clock::now();
    bool repeatedOnMove = false;
    bool answered = stopTaken;

    while (!line.IsLost() && Clock::now() < limit) {
        bool failed = false;
        // Cleared each round, so on giving up it names only the axes the last round found moving.
        outcome.stillMoving.clear();
        for (const char axis : axes) {
            const std::optional<unsigned char> status = line.QueryStatus(axis);
            if (!status) {
                failed = true;
                break;
            }
            answered = true;
            ++outcome.polls;
            if (*status & KorvoLine::kStatusBitMoving)
                outcome.stillMoving += axis;
        }
        if (failed) {
            line.Settle();
        } else if (outcome.stillMoving.empty() && stopTaken) {
            // With no axes there is nothing to poll, and an acknowledged stop alone counts as
            // standing.
            outcome.standing = true;
            break;
        }
        const bool moving = !outcome.stillMoving.empty();
        // The first report of a move after the stop may mean the stop was lost; later ones are
        // an axis still coming to a stand, and get the stop again only after a while.
        if (!stopTaken || (moving && !repeatedOnMove) || (moving && Clock::now() - lastStop >= KorvoLine::kRepeatStop)) {
            // A retry made only because no stop was acknowledged leaves this false, so the first
            // report of a move still gets its immediate repeat.
            repeatedOnMove = repeatedOnMove || moving;
            // A failed repeat does not undo an earlier acknowledgement.
            stopTaken = SendStop(line, outcome) || stopTaken;
            answered = answered || stopTaken;
            lastStop = Clock::now();
        }
    }

    if (outcome.standing) {
        for (const char axis : axes)
            outcome.positions.push_back({axis, line.ReadPosition(axis)});
    }
    outcome.noAnswer = !answered;
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return outcome;
}
