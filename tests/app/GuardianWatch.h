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

#include <sys/types.h>
#include <sys/wait.h>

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

inline QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace GuardianWatch
