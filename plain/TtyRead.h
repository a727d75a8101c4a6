#pragma once

// Reading a serial line that poll() has reported readable, and how long a write to it may be
// stuck. Plain C++ with no Qt: the serial control and the guardian read and write the line the
// same way.

#include <chrono>
#include <cstddef>
#include <functional>

// Long enough for the driver to take a byte at any baud rate; a line that takes nothing for this
// long is stuck (a far end that stopped reading), and the write is given up.
constexpr std::chrono::milliseconds kTtyWriteTimeout{2000};

// Whether the line still stands after the read.
enum class TtyReadOutcome {
    Read,   // everything the driver held has been handed on (possibly nothing)
    HungUp, // the end of the file, or a read error: the line is gone
};

// Reads all the driver holds of a raw, non-blocking tty, one chunk at a time, and hands each on.
// Such a line reads with no minimum: a read returns nothing at once when nothing is there, and
// only right after poll() reported the line readable does nothing mean the end of the file (the
// far end of a pseudo-terminal closed, an adapter pulled out).
TtyReadOutcome ReadReportedTty(int fd, const std::function<void(const char* bytes, std::size_t count)>& take);
