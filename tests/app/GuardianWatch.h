#pragma once

// What the suites that end a console program see of its guardian and of the line: the guardian
// among the console's children, how it ended, when the first stop reached the controller.

#include "sim/SimEndpoint.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <optional>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace GuardianWatch {

constexpr int kWaitMs = 20000;

// The live guardian the console started: its child of that name.
inline pid_t GuardianOf(qint64 console)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (line.contains("(korvo-guardian)") && fields.size() > 1 && fields[0] != "Z"
            && fields[1].toLongLong() == console)
            return pid_t(entry.toInt());
    }
    return -1;
}

// How the guardian ended: its exit status, once it has come to this suite (a subreaper) after
// the console died; 0 when the console reaped it itself after telling it to leave.
inline std::optional<int> GuardianExit(pid_t guardian)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        int status = 0;
        const pid_t ended = ::waitpid(guardian, &status, WNOHANG);
        if (ended == guardian)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended < 0 && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(guardian)))
            return 0;
        QTest::qWait(5);
    }
    return std::nullopt;
}

// When the first E reached the controller after the moment, on the trace's scale.
inline std::optional<qint64> FirstStopAfter(SimEndpoint& sim, qint64 momentNs)
{
    for (const TraceEntry& entry : sim.Trace().Entries()) {
        if (entry.direction == TraceDirection::HostToController && entry.byte == 'E' && entry.timeNs >= momentNs)
            return entry.timeNs;
    }
    return std::nullopt;
}

// What a row says when the E came too late: "E came 612.3 ms after the kill".
inline QString StopCame(qint64 lateNs, const char* after)
{
    return QStringLiteral("E came %1 ms %2").arg(double(lateNs) / 1e6).arg(QLatin1String(after));
}

// A process's end, seen through a descriptor of the process (pidfd_open): it is reported the
// moment the process is gone, before anyone reaps it, and what the line carried up to then can be
// told from what came after.
class ProcessEnd
{
public:
    explicit ProcessEnd(qint64 pid) : m_fd(int(::syscall(SYS_pidfd_open, pid_t(pid), 0))) {}
    ~ProcessEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProcessEnd(const ProcessEnd&) = delete;
    ProcessEnd& operator=(const ProcessEnd&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The end on the simulated line's clock; none when the process still runs after the timeout.
    std::optional<qint64> On(SimEndpoint& sim, int timeoutMs = kWaitMs) const
    {
        pollfd ended{m_fd, POLLIN, 0};
        if (::poll(&ended, 1, timeoutMs) != 1)
            return std::nullopt;
        return sim.NowNs();
    }

private:
    int m_fd;
};

inline QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace GuardianWatch
