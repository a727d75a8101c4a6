/*
 * Works out how soft limits bound a jog, whether a step would pass one, and where they lie after
 * the counter is set. An absent limit bounds nothing and stays absent. Sums and differences are
 * taken in 64 bits, as two int values can lie further apart than an int holds.
 */
#include "console/SoftLimits.h"

#include "console/FieldRanges.h"

#include <QtGlobal>

#include <limits>

namespace SoftLimits {

namespace {
std::optional<int> LimitAhead(const AxisSettings& settings, bool plus)
{
    return plus ? settings.upperLimit : settings.lowerLimit;
}

// A limit moved beyond the counter's type stays at its edge.
int Shifted(int limit, qint64 by)
{
    constexpr qint64 lowest = std::numeric_limits<int>::min();
    constexpr qint64 highest = std::numeric_limits<int>::max();
    return int(qBound(lowest, qint64(limit) + by, highest));
}
} // namespace

JogBound BoundJog(const AxisSettings& settings, int position, bool plus)
{
    JogBound bound;
    const std::optional<int> limit = LimitAhead(settings, plus);
    if (!limit) {
        bound.pulses = KorvoFields::kContinuousPulses;
        return bound;
    }
    bound.limit = limit;
    const qint64 left = plus ? qint64(*limit) - position : qint64(position) - *limit;
    // At 900 with an upper limit of 1000, 100 pulses are left; on the limit or beyond it, pulses
    // keeps JogBound's initial value.
    if (left > 0)
        bound.pulses = int(qMin<qint64>(left, KorvoFields::kContinuousPulses));
    return bound;
}

std::optional<int> LimitPassedByStep(const AxisSettings& settings, int position, bool plus, int pulse)
{
    const std::optional<int> limit = LimitAhead(settings, plus);
    if (!limit)
        return std::nullopt;
    const qint64 end = plus ? qint64(position) + pulse : qint64(position) - pulse;
    // Ending exactly on the limit is allowed: from 900, 100 pulses reach 1000, 101 pass it.
    const bool passes = plus ? end > *limit : end < *limit;
    return passes ? limit : std::nullopt;
}

AxisSettings ShiftedWithPosition(const AxisSettings& settings, int before, int after)
{
    AxisSettings shifted = settings;
    // Setting 100 to 0 moves a limit of 500 to 400, still 400 ahead.
    const qint64 by = qint64(after) - before;
    if (shifted.lowerLimit)
        shifted.lowerLimit = Shifted(*shifted.lowerLimit, by);
    if (shifted.upperLimit)
        shifted.upperLimit = Shifted(*shifted.upperLimit, by);
    return shifted;
}

} // namespace SoftLimits
