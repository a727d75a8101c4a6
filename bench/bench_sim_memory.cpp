// How much memory the simulated controller holds as the bytes go by: its resident size after
// every few MB carried on the line (host bytes and the controller's answers together), with the
// line not recorded (korvo-sim and --simulate as they run by default), streamed to a trace file,
// and kept in memory as the tests keep it.
//
//     bench_sim_memory [MB]      (default 16)

#include "sim/SimEndpoint.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr qint64 kMegabyte = 1024 * 1024;

// One round of what a console sends, answered in every way the controller answers: a status
// query, a position query, a move it refuses while the axis runs, and a command it does not know
// (both of which leave a note in the trace).
const QByteArray kRound = QByteArrayLiteral("%X\r?X\rXP10L100R200F2000UG\rXQ\r");

long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int OpenRaw(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
        return -1;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0 ? fd : -1;
}

// Writes rounds to the line and reads its answers until `until` bytes have been carried in both
// directions together; false when the line stops moving.
bool Carry(int fd, qint64& carried, qint64 until, qint64& written)
{
    const QByteArray block = kRound.repeated(64);
    qint64 offset = written % block.size();
    while (carried < until) {
        pollfd p{fd, short(POLLIN | POLLOUT), 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        if (p.revents & POLLOUT) {
            const ssize_t n = ::write(fd, block.constData() + offset, size_t(block.size() - offset));
            if (n > 0) {
                offset = (offset + n) % block.size();
                written += n;
                carried += n;
            }
        }
        if (p.revents & POLLIN) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                carried += n;
        }
        if (p.revents & (POLLHUP | POLLERR))
            return false;
    }
    return true;
}

bool Run(const char* name, SimEndpointConfig config, const QString& traceFile, int megabytes)
{
    SimEndpoint endpoint(config);
    QString error;
    if (!traceFile.isEmpty() && !endpoint.Trace().StreamTo(traceFile, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    if (!endpoint.Start(&error)) {
        std::fprintf(stderr, "simulated controller: %s\n", qPrintable(error));
        return false;
    }
    const int fd = OpenRaw(endpoint.SlavePath());
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(endpoint.SlavePath()));
        return false;
    }

    std::printf("%-28s", name);
    const long before = ResidentKb();
    const auto start = std::chrono::steady_clock::now();
    qint64 carried = 0;
    qint64 written = 0;
    bool ok = true;
    for (int mb = 1; mb <= megabytes && ok; mb *= 2) {
        ok = Carry(fd, carried, mb * kMegabyte, written);
        std::printf(" %4d MB: %+7.1f MB", mb, double(ResidentKb() - before) / 1024.0);
        std::fflush(stdout);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("   (%.1f MB/s)\n", double(carried) / kMegabyte / seconds);
    ::close(fd);
    return ok;
}
} // namespace

int main(int argc, char* argv[])
{
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 16;
    if (megabytes < 1) {
        std::fprintf(stderr, "usage: %s [MB carried, at least 1]\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    std::printf("resident memory of the simulated controller, growth after so many MB carried on the line\n");
    SimEndpointConfig fast;
    fast.pacing = false;
    SimEndpointConfig kept = fast;
    kept.keepTrace = true;
    const bool ok = Run("not recorded (the default)", fast, {}, megabytes)
                    && Run("streamed to a trace file", fast, dir.filePath(QStringLiteral("line.txt")), megabytes)
                    && Run("kept in memory (tests)", kept, {}, megabytes);
    return ok ? 0 : 1;
}
