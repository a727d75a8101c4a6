/*
 * Reads a PID from the start of a lock file's contents, trying decimal text first and a raw int
 * only when the contents do not read as text.
 */
#include "plain/LockFileContents.h"

#include <cstring>
#include <limits>

namespace LockFileContents {

std::optional<Holder> ReadHolder(std::string_view contents)
{
    contents = contents.substr(0, kMaxSize);
    Holder holder;
    std::size_t i = 0;
    while (i < contents.size() && contents[i] == ' ')
        ++i;
    const std::size_t digits = i;
    // Digits beyond what a long long holds are no PID, not a number to wrap around.
    bool fits = true;
    for (; i < contents.size() && contents[i] >= '0' && contents[i] <= '9'; ++i) {
        // The test allows for the largest digit, so pid * 10 + 9 cannot overflow; once false, fits
        // stays false and further digits are only skipped.
        fits = fits && holder.pid <= (std::numeric_limits<long long>::max() - 9) / 10;
        if (fits)
            holder.pid = holder.pid * 10 + (contents[i] - '0');
    }
    // Text goes before binary: where an int has four bytes, "123\n" is still PID 123.
    const bool text = i > digits && (i == contents.size() || contents[i] == '\n' || contents[i] == ' ');
    if (text) {
        if (!fits)
            return std::nullopt;
        holder.form = digits > 0 ? Holder::Form::Padded : Holder::Form::Text;
        holder.end = i;
    } else if (contents.size() == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, contents.data(), sizeof binary);
        holder.pid = binary;
        holder.form = Holder::Form::Binary;
        holder.end = contents.size();
    } else {
        return std::nullopt;
    }
    if (holder.pid <= 0)
        return std::nullopt;
    return holder;
}

} // namespace LockFileContents
