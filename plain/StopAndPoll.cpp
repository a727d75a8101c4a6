/*
 * Sends a stop, then polls the axes until they stand after an acknowledged stop, the line is lost
 * or a bound of the plan is reached. Stops and polls share one count of failures in a row, which a
 * success of either resets, and each failure cleans the line before the next exchange. With
 * neither bound set, only standing axes or a lost line end the loop.
 */
#include "plain/StopAndPoll.h"

#include "plain/LineProtocol.h"

StopOutcome StopAndPoll(StopLine& line, const StopPlan& plan)
{
    StopOutcome outcome;
    bool leftoverSuspected = plan.leftoverSuspected;
    int failuresInRow = 0;
    const auto failed = [&] {
        ++failuresInRow;
        leftoverSuspected = leftoverSuspected || !plan.cleaningEndsLeftovers;
        line.CleanLine();
    };
    const auto sendStop = [&] {
        if (!line.SendStop()) {
            failed();
            return false;
        }
        failuresInRow = 0;
        outcome.answered = true;
        ++outcome.stopsSent;
        line.Pause(KorvoLine::kStopSettle);
        return true;
    };

    const std::chrono::nanoseconds start = line.Now();
    bool stopTaken = sendStop();
    std::chrono::nanoseconds lastStop = line.Now();
    bool repeatedOnMove = false;
    for (;;) {
        if (line.IsLost()) {
            outcome.lost = true;
            break;
        }
        if (plan.failuresInRow && failuresInRow >= *plan.failuresInRow)
            break;
        if (plan.limit && line.Now() - start > *plan.limit)
            break;
        const AxesPolled polled = line.PollAxes();
        if (polled == AxesPolled::Failed) {
            failed();
        } else {
            failuresInRow = 0;
            outcome.answered = true;
            ++outcome.polls;
            outcome.lastPollMoving = polled == AxesPolled::Moving;
            // Standing axes end the loop only once a stop was acknowledged; until then the stop is
            // sent again after each poll.
            if (polled == AxesPolled::Standing && stopTaken) {
                outcome.standing = true;
                break;
            }
        }
        const bool moving = polled == AxesPolled::Moving;
        // The first report of a move after a stop that may have joined a leftover means that stop
        // was lost; later ones are an axis still coming to a stand, and get the stop again only
        // after a while.
        const bool lostStopSuspected = moving && leftoverSuspected && !repeatedOnMove;
        if (!stopTaken || lostStopSuspected || (moving && line.Now() - lastStop >= KorvoLine::kRepeatStop)) {
            repeatedOnMove = repeatedOnMove || lostStopSuspected;
            // sendStop comes first so that it runs even when stopTaken is already true; the other
            // order would short-circuit and send nothing.
            stopTaken = sendStop() || stopTaken;
            lastStop = line.Now();
        }
    }
    return outcome;
}
