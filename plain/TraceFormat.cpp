#include "plain/TraceFormat.h"

#include <cstdio>

namespace TraceFormat {

namespace {

constexpr char kCarriageReturn = '\r';
// The hex column is as wide as eight bytes; a longer burst pushes its text on.
constexpr std::size_t kHexColumn = 23;

// Milliseconds with three decimals, in whole numbers: the C library's %f would take the decimal
// point from the locale the application set.
std::string TimeText(std::int64_t timeNs)
{
    const long long us = (static_cast<long long>(timeNs) + 500) / 1000;
    char number[32];
    std::snprintf(number, sizeof number, "%lld.%03lld", us / 1000, us % 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%12s", number);
    return text;
}

std::string Hex(std::string_view bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!hex.empty())
            hex += ' ';
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    if (hex.size() < kHexColumn)
        hex.append(kHexColumn - hex.size(), ' ');
    return hex;
}

std::string Printable(std::string_view bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\r')
            text += "\\r";
        else if (b == '\n')
            text += "\\n";
        else if (b == '\\')
            text += "\\\\";
        else if (b >= 0x20 && b < 0x7F)
            text += c;
        else
            text += {'\\', 'x', kDigits[b >> 4], kDigits[b & 0x0F]};
    }
    return text;
}

} // namespace

std::string Heading()
{
    return "# time ms; H>C host to controller, C>H controller to host\n";
}

std::string BurstLine(std::int64_t startNs, Direction direction, std::string_view bytes)
{
    const bool host = direction == Direction::HostToController;
    return TimeText(startNs) + (host ? "  H>C  " : "  C>H  ") + Hex(bytes) + ' ' + Printable(bytes) + '\n';
}

std::string NoteLine(std::int64_t timeNs, std::string_view text)
{
    return TimeText(timeNs) + "  !!   " + std::string(text) + '\n';
}

void Bursts::Record(Direction direction, std::string_view bytes, std::int64_t timeNs)
{
    for (const char byte : bytes) {
        if (!m_burst.empty() && (direction != m_direction || timeNs - m_lastNs > kBurstGapNs))
            Finish();
        if (m_burst.empty()) {
            m_direction = direction;
            m_startNs = timeNs;
        }
        m_burst += byte;
        m_lastNs = timeNs;
        // A CR always ends a burst; its line need not wait for the next byte.
        if (byte == kCarriageReturn)
            Finish();
    }
}

void Bursts::Finish()
{
    if (m_burst.empty())
        return;
    m_sink(BurstLine(m_startNs, m_direction, m_burst));
    m_burst.clear();
}

} // namespace TraceFormat
