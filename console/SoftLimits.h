#pragma once

#include "console/AxisFacts.h"

#include <optional>

// The soft limits against the moves of the console, from a position read on the line. A move
// never goes past a limit in its own direction: a continuous jog is sent as a move of exactly the
// pulses left to the limit, so that the controller itself stops the axis there whatever becomes
// of the console, and a step move whose end would pass the limit is not sent at all. A limit in
// the other direction is no concern of the move: an axis past its limit may always come back.
namespace SoftLimits {

struct JogBound {
    // The pulse count of the continuous jog's command; none when the axis stands at or past the
    // limit in the jog's direction and nothing may be sent.
    std::optional<int> pulses;
    // The limit the jog ends at or stands at, if one bounds it.
    std::optional<int> limit;
};

// The jog from `position` up (plus) or down, with KorvoFields::kContinuousPulses where no limit
// lies nearer.
JogBound BoundJog(const AxisSettings& settings, int position, bool plus);

// The limit a step move of `pulse` pulses from `position` would pass, if any; a step that ends on
// the limit passes nothing.
std::optional<int> LimitPassedByStep(const AxisSettings& settings, int position, bool plus, int pulse);

// The limits where they stand on the machine after the controller's counter was set from
// `before` to `after`: moved by the same amount.
AxisSettings ShiftedWithPosition(const AxisSettings& settings, int before, int after);

} // namespace SoftLimits
