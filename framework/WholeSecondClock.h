#pragma once

#include <QtGlobal>

#include <chrono>

// A clock of whole seconds, as the transport measures its time windows with it. Between two
// readings the transport waits for bytes; a byte that arrives ends the wait at once, and the
// clock says how long the wait may last at most before the clock is read again.
class CWholeSecondClock
{
public:
    // How long a clock that cannot tell when it reaches a reading lets the transport wait before
    // it looks again.
    static constexpr std::chrono::milliseconds kLookAgain{10};

    virtual ~CWholeSecondClock() = default;
    virtual std::chrono::seconds Now() const = 0;

    // The time until Now() reads `reading`, rounded up to whole milliseconds; zero once it does.
    virtual std::chrono::milliseconds UntilReading(std::chrono::seconds /*reading*/) const { return kLookAgain; }
};

// Whole seconds of the monotonic clock. Setting the calendar clock back or forward neither
// stretches nor cuts a window.
class CMonotonicSecondClock : public CWholeSecondClock
{
public:
    std::chrono::seconds Now() const override;
    std::chrono::milliseconds UntilReading(std::chrono::seconds reading) const override;
};

// The time from `now` until `then`, rounded up to whole milliseconds, and zero when `then` is
// not ahead: a wait of that length never ends before the moment.
template <class Clock>
std::chrono::milliseconds MillisecondsUntil(typename Clock::time_point then, typename Clock::time_point now)
{
    if (then <= now)
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(then - now);
}
