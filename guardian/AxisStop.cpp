#include "guardian/AxisStop.h"

#include "plain/LineProtocol.h"
#include "plain/StopAndPoll.h"

#include <thread>

namespace {

using Clock = GuardianLine::Clock;

// The guardian's line as the stop speaks on it: every axis the console addressed is polled.
class GuardianStopLine : public StopLine
{
public:
    GuardianStopLine(GuardianLine& line, const std::string& axes, AxisStopOutcome& outcome)
        : m_line(line), m_axes(axes), m_outcome(outcome)
    {
    }

    // The letter of the cleaning: an axis the console addressed, which a query left unfinished
    // was about anyway.
    char CleaningAxis() const { return m_axes.empty() ? KorvoAxes::kLetters[0] : m_axes.front(); }

    bool SendStop() override { return m_line.SendCommand(KorvoLine::kStopCommand); }

    AxesPolled PollAxes() override
    {
        m_outcome.stillMoving.clear();
        for (const char axis : m_axes) {
            const std::optional<unsigned char> status = m_line.QueryStatus(axis);
            if (!status)
                return AxesPolled::Failed;
            if (*status & KorvoLine::kStatusBitMoving)
                m_outcome.stillMoving += axis;
        }
        return m_outcome.stillMoving.empty() ? AxesPolled::Standing : AxesPolled::Moving;
    }

    void CleanLine() override { m_line.CleanLine(CleaningAxis(), GuardianLine::Cleaning::AfterFailure); }
    void CleanBeforeStop() { m_line.CleanLine(CleaningAxis(), GuardianLine::Cleaning::BeforeStop); }
    bool IsLost() const override { return m_line.IsLost(); }
    void Pause(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
    std::chrono::nanoseconds Now() const override { return Clock::now().time_since_epoch(); }

private:
    GuardianLine& m_line;
    const std::string& m_axes;
    AxisStopOutcome& m_outcome;
};

} // namespace

AxisStopOutcome StopAxes(GuardianLine& line, const std::string& axes)
{
    AxisStopOutcome outcome;
    const Clock::time_point start = Clock::now();

    // Whatever the console left on its way is let pass first, and whatever it left unfinished in
    // the controller's buffer is ended, as after a failed exchange.
    GuardianStopLine stopLine(line, axes, outcome);
    stopLine.CleanBeforeStop();
    StopPlan plan;
    plan.leftoverSuspected = true;
    plan.limit = kStopLimit;
    const StopOutcome stop = StopAndPoll(stopLine, plan);

    outcome.standing = stop.standing;
    outcome.noAnswer = !stop.answered;
    outcome.stopsSent = stop.stopsSent;
    outcome.polls = stop.polls * int(axes.size());
    if (outcome.standing) {
        for (const char axis : axes)
            outcome.positions.push_back({axis, line.ReadPosition(axis)});
    }
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return outcome;
}
