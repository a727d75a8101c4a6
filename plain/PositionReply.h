#pragma once

// The controller's reply to a position query, read the one way every host of the line reads it:
// the console and the guardian. Plain C++ with no Qt, for the guardian's sake.

#include <limits>
#include <optional>
#include <string_view>

namespace KorvoLine {

struct PositionReply {
    int digits = 0;             // how many digits the number has; none: the reply holds no number
    std::optional<int> counter; // the number, when it has digits and fits in 32 bits
};

// Leading blanks (space, tab, line feed, vertical tab, form feed, carriage return), one optional
// sign, then decimal digits up to the first other character. The counter is 32 bits wide: a
// larger number is a garbled reply, not a position.
inline PositionReply ReadPositionReply(std::string_view reply)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    size_t i = 0;
    while (i < reply.size() && blank(reply[i]))
        ++i;
    bool negative = false;
    if (i < reply.size() && (reply[i] == '+' || reply[i] == '-'))
        negative = reply[i++] == '-';
    // The magnitude of the most negative int is one more than the largest; anything beyond that
    // no longer fits, however many digits follow.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    PositionReply read;
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i) {
        ++read.digits;
        if (magnitude <= kLimit)
            magnitude = magnitude * 10 + (reply[i] - '0');
    }
    const long long value = negative ? -magnitude : magnitude;
    if (read.digits > 0 && magnitude <= kLimit && value <= std::numeric_limits<int>::max())
        read.counter = static_cast<int>(value);
    return read;
}

} // namespace KorvoLine
