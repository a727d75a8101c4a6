#include "framework/WholeSecondClock.h"

qint64 CMonotonicSecondClock::Now() const
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::milliseconds CMonotonicSecondClock::UntilReading(qint64 reading) const
{
    using namespace std::chrono;
    return MillisecondsUntil<steady_clock>(steady_clock::time_point(seconds(reading)), steady_clock::now());
}
