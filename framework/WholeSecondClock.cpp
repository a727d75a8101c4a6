#include "framework/WholeSecondClock.h"

#include <chrono>

qint64 CMonotonicSecondClock::Now() const
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}
