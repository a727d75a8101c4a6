#pragma once

#include "framework/WholeSecondClock.h"

#include <chrono>
#include <functional>

// A whole-second clock whose "second" is as long as a test wants, with a phase the test sets, so
// that the transport's windows close at known moments without waiting whole seconds. A probe,
// when set, runs on the console's thread at every reading: the moments the transport looks at
// the clock are moments between two of its polls.
class ScaledSecondClock : public CWholeSecondClock
{
public:
    explicit ScaledSecondClock(std::chrono::milliseconds second = std::chrono::milliseconds(150)) : m_second(second)
    {
        Restart();
    }

    // The clock reads 0 now and ticks to 1 after untilTick (a whole "second" by default).
    void Restart(std::chrono::milliseconds untilTick)
    {
        m_zero = std::chrono::steady_clock::now() - (m_second - untilTick);
    }
    void Restart() { Restart(std::chrono::duration_cast<std::chrono::milliseconds>(m_second)); }
    void SetProbe(std::function<void()> probe) { m_probe = std::move(probe); }
    // The clock moves on at once by this many "seconds", as it does for a console whose thread
    // stalled that long.
    void Jump(std::chrono::seconds by) { m_zero -= by.count() * m_second; }

    std::chrono::seconds Now() const override
    {
        if (m_probe)
            m_probe();
        return std::chrono::seconds((std::chrono::steady_clock::now() - m_zero) / m_second);
    }

    std::chrono::milliseconds UntilReading(std::chrono::seconds reading) const override
    {
        return MillisecondsUntil<std::chrono::steady_clock>(m_zero + reading.count() * m_second,
                                                            std::chrono::steady_clock::now());
    }

private:
    std::chrono::steady_clock::duration m_second;
    std::chrono::steady_clock::time_point m_zero;
    std::function<void()> m_probe;
};
