#pragma once

// The periods of the console's refresh timer, which reads the status and the position back while
// an axis may move. Plain C++, as the line's own constants are, so that the benchmarks' reference
// host, which has no Qt, refreshes as the console does.

#include <chrono>

namespace KorvoRefresh {

// While a continuous jog is held.
constexpr std::chrono::milliseconds kJogPeriod{200};
// While the end of a step move or an origin return is awaited.
constexpr std::chrono::milliseconds kMovePeriod{300};

} // namespace KorvoRefresh
