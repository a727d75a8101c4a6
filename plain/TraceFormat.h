#pragma once

// The text of the console's line trace: a heading, then one line per burst (bytes in one
// direction, each within two byte times of the last, up to a CR) with its time in milliseconds,
// its direction, its bytes in hex and as text; a note on a line of its own. Plain C++ with no Qt,
// so that the guardian that stops the axes after the console's death writes into the same trace
// in the same form.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace TraceFormat {

enum class Direction { HostToController, ControllerToHost };

// Two frames of 9600 baud 8N1: bytes closer than this came in one go.
constexpr std::int64_t kBurstGapNs = 2'083'334;

std::string Heading();
std::string BurstLine(std::int64_t startNs, Direction direction, std::string_view bytes);
std::string NoteLine(std::int64_t timeNs, std::string_view text);

// Gathers the bytes of the line into bursts and hands on each burst's line as soon as the burst
// is known to have ended: at its CR, or when a byte in the other direction or after a gap comes.
class Bursts
{
public:
    using Sink = std::function<void(const std::string& line)>; // each line ends in '\n'

    explicit Bursts(Sink sink) : m_sink(std::move(sink)) {}

    void Record(Direction direction, std::string_view bytes, std::int64_t timeNs);
    // Hands on the burst still open.
    void Finish();

private:
    Sink m_sink;
    Direction m_direction = Direction::HostToController;
    std::int64_t m_startNs = 0;
    std::int64_t m_lastNs = 0;
    std::string m_burst;
};

} // namespace TraceFormat
