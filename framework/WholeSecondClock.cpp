/*
 * Cuts the steady clock to whole seconds but measures waits at full resolution: at 41.3 s it reads
 * 41, and 42 is 700 ms off.
 */
#include "framework/WholeSecondClock.h"

std::chrono::seconds CMonotonicSecondClock::Now() const
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch());
}

std::chrono::milliseconds CMonotonicSecondClock::UntilReading(std::chrono::seconds reading) const
{
    using namespace std::chrono;
    return MillisecondsUntil<steady_clock>(steady_clock::time_point(reading), steady_clock::now());
}
