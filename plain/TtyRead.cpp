#include "plain/TtyRead.h"

#include <cerrno>

#include <unistd.h>

namespace {

// What one read takes from the driver at most; the controller sends a few bytes at a time.
constexpr std::size_t kReadChunk = 4096;

} // namespace

TtyReadOutcome ReadReportedTty(int fd, const std::function<void(const char* bytes, std::size_t count)>& take)
{
    char chunk[kReadChunk];
    bool first = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            take(chunk, std::size_t(n));
            if (std::size_t(n) < sizeof chunk)
                return TtyReadOutcome::Read;
            first = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if ((n == 0 && !first) || (n < 0 && errno == EAGAIN))
            return TtyReadOutcome::Read;
        return TtyReadOutcome::HungUp;
    }
}
