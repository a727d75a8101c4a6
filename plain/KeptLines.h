#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Lines for a reader that may not take them at once (a terminal paused with Ctrl-S, a pipe whose
// reader stopped), kept in the order they came, up to a bound. A line that does not fit is
// dropped and counted; as soon as there is room again, a line saying how many were lost takes
// their place, ahead of the lines that come after them. Not safe for threads: its owner guards it.
class KeptLines
{
public:
    // The line, its newline included, that stands for this many lines lost (at least one).
    using LossLine = std::function<std::string(int lost)>;

    KeptLines(size_t bound, LossLine lossLine);

    // "1 line lost", "120 lines lost".
    static std::string LinesLost(int lost);

    void Keep(std::string_view line);
    // Nothing kept, and no loss left to tell.
    bool IsEmpty() const { return m_text.empty() && m_lost == 0; }
    // Writes what is kept to a descriptor as far as it takes it now (a non-blocking one stops
    // where it is full); false, with errno set, when the descriptor failed.
    bool WriteTo(int fd);
    // Everything kept, handed to a writer that takes its time over it; the bound holds again for
    // what comes meanwhile.
    std::string TakeAll();
    void Clear();

private:
    // The count of the lines lost goes in when it fits.
    void TellLoss();

    size_t m_bound;
    LossLine m_lossLine;
    std::string m_text;
    int m_lost = 0;
};
