// The smallest host that speaks to the controller the way the console does, with nothing but
// open(), termios, write(), poll() and read(): one character, its acknowledgement, the next, then
// the closing carriage return; a query's reply up to its carriage return. It is what the console's
// figures are held against, on the same simulated controller.
//
//   reference_host DEVICE exchanges COUNT   COUNT status exchanges of axis X, back to back
//   reference_host DEVICE await PULSES      a step move, then status polls until the axis stands,
//                                           with a status and a position query at the console's
//                                           refresh period of a move awaited
//   reference_host DEVICE silent MS         one command character, then blocked in poll() for an
//                                           acknowledgement that does not come, for MS ms
//
// Prints "key value..." lines: times in nanoseconds, processor time of the process's one thread.

#include "console/RefreshPeriods.h"
#include "plain/LineProtocol.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using KorvoLine::kAckFirst;
using KorvoLine::kAckSecond;
constexpr char kCr = KorvoLine::kCarriageReturn;
constexpr unsigned char kMovingBit = KorvoLine::kStatusBitMoving;
// As long as the longest window of the console: a host that waits longer has lost its controller.
constexpr long long kGiveUpNs = std::chrono::nanoseconds(KorvoLine::kCommandWindow + std::chrono::seconds(1)).count();
constexpr long long kRefreshPeriodNs = std::chrono::nanoseconds(KorvoRefresh::kMovePeriod).count();

long long Now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

long long Wall()
{
    return Now(CLOCK_MONOTONIC);
}

long long Cpu()
{
    return Now(CLOCK_THREAD_CPUTIME_ID);
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "reference host: %s: %s\n", what, errno ? std::strerror(errno) : "no answer");
    std::exit(1);
}

int OpenLine(const char* device)
{
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        Fail("open");
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        Fail("tcgetattr");
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        Fail("tcsetattr");
    ::tcflush(fd, TCIFLUSH);
    return fd;
}

void WriteByte(int fd, char byte)
{
    while (::write(fd, &byte, 1) != 1) {
        if (errno != EINTR)
            Fail("write");
    }
}

// Waits in poll() until the deadline at the latest and appends what one read() gives. False when
// nothing came in time.
bool ReadMore(int fd, std::string& into, long long deadlineNs)
{
    for (;;) {
        const long long left = deadlineNs - Wall();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>((left + 999'999) / 1'000'000));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            Fail("poll");
        if (ready == 0)
            continue;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            Fail("read");
        into.append(buffer, static_cast<size_t>(n));
        return true;
    }
}

void SendCommand(int fd, const std::string& command)
{
    const long long deadline = Wall() + kGiveUpNs;
    for (const char c : command) {
        WriteByte(fd, c);
        std::string ack;
        while (ack.size() < 2) {
            if (!ReadMore(fd, ack, deadline))
                Fail("acknowledgement");
        }
        if (ack[0] != kAckFirst || ack[1] != kAckSecond)
            Fail("acknowledgement");
    }
    WriteByte(fd, kCr);
}

std::string ReceiveReply(int fd)
{
    const long long deadline = Wall() + kGiveUpNs;
    std::string reply;
    while (reply.empty() || reply.back() != kCr) {
        if (!ReadMore(fd, reply, deadline))
            Fail("reply");
    }
    return reply;
}

unsigned char StatusExchange(int fd)
{
    SendCommand(fd, "%X");
    return static_cast<unsigned char>(ReceiveReply(fd).front());
}

void PrintList(const char* key, const std::vector<long long>& values)
{
    std::printf("%s", key);
    for (const long long v : values)
        std::printf(" %lld", v);
    std::printf("\n");
}

void Exchanges(int fd, int count)
{
    std::vector<long long> times;
    times.reserve(static_cast<size_t>(count));
    const long long cpuStart = Cpu();
    for (int i = 0; i < count; ++i) {
        const long long start = Wall();
        StatusExchange(fd);
        times.push_back(Wall() - start);
    }
    std::printf("cpu_ns %lld\n", Cpu() - cpuStart);
    PrintList("exchange_ns", times);
}

// Awaits the move as the console does: status polls back to back, and at every refresh period a
// status and a position query between two polls. Only periods between two polls that
// follow each other directly are listed.
void Await(int fd, int pulses)
{
    const long long cpuStart = Cpu();
    const long long wallStart = Wall();
    SendCommand(fd, "XP" + std::to_string(pulses) + "L100R200F2000UG");
    long long nextRefresh = Wall() + kRefreshPeriodNs;
    std::vector<long long> periods;
    long long lastPoll = -1;
    int exchanges = 0;
    for (;;) {
        const long long start = Wall();
        if (lastPoll >= 0)
            periods.push_back(start - lastPoll);
        lastPoll = start;
        ++exchanges;
        if (!(StatusExchange(fd) & kMovingBit))
            break;
        if (Wall() >= nextRefresh) {
            StatusExchange(fd);
            SendCommand(fd, "?X");
            ReceiveReply(fd);
            exchanges += 2;
            nextRefresh += kRefreshPeriodNs;
            lastPoll = -1;
        }
    }
    // The final refresh after the move.
    StatusExchange(fd);
    SendCommand(fd, "?X");
    ReceiveReply(fd);
    exchanges += 2;
    const long long wall = Wall() - wallStart;
    std::printf("cpu_ns %lld\nwall_ns %lld\nexchanges %d\n", Cpu() - cpuStart, wall, exchanges);
    PrintList("poll_period_ns", periods);
}

void Silent(int fd, int milliseconds)
{
    const long long cpuStart = Cpu();
    const long long wallStart = Wall();
    WriteByte(fd, '%');
    std::string ack;
    const long long deadline = wallStart + static_cast<long long>(milliseconds) * 1'000'000;
    while (ReadMore(fd, ack, deadline)) {}
    std::printf("cpu_ns %lld\nwall_ns %lld\nbytes %zu\n", Cpu() - cpuStart, Wall() - wallStart, ack.size());
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DEVICE exchanges COUNT | await PULSES | silent MS\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[2];
    const int value = std::atoi(argv[3]);
    const int fd = OpenLine(argv[1]);
    if (mode == "exchanges")
        Exchanges(fd, value);
    else if (mode == "await")
        Await(fd, value);
    else if (mode == "silent")
        Silent(fd, value);
    else
        return 2;
    ::close(fd);
    return 0;
}
