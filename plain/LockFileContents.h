#pragma once

// What a serial device's lock file says of its holder, read the one way the serial control and
// the guardian read it. Plain C++ with no Qt, for the guardian's sake. The programs that write
// these files (uucp, minicom, the lockdev library, Qt Serial Port, older programs) put the
// holder's PID first: in decimal, padded with blanks to ten characters or not, and ended by a
// new line, a blank or the end of the file; or as a binary int that is the whole file.

#include <cstddef>
#include <optional>
#include <string_view>

namespace LockFileContents {

// More than any lock file holds: only the first this many bytes of a file are read.
constexpr std::size_t kMaxSize = 1024;
// The width of the PID in the UUCP form, blanks before the digits.
constexpr int kUucpPidWidth = 10;

struct Holder {
    enum class Form {
        Text,   // the PID in decimal, unpadded
        Padded, // the PID in decimal behind blanks, the UUCP form
        Binary, // the PID as a binary int, the whole file
    };
    long long pid = 0;
    Form form = Form::Text;
    std::size_t end = 0; // where the PID ends in the contents
};

// The holder the contents name, or nothing when they name no process (no PID, or none above 0).
std::optional<Holder> ReadHolder(std::string_view contents);

} // namespace LockFileContents
