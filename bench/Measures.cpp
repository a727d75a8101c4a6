/*
 * Reads clocks and memory counters from the C library and from /proc, and reduces lists of values
 * to a single number. The readings are running totals or momentary levels, so callers take two and
 * subtract where they want a cost. A process that cannot be read gives 0 rather than an error.
 */
#include "bench/Measures.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <ctime>

#include <malloc.h>

namespace Measure {

namespace {

qint64 Read(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A "Name:   1234 kB" line of /proc/<process>/status.
qint64 StatusKiB(const QByteArray& name, const QString& process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

qint64 WallNs()
{
    return Read(CLOCK_MONOTONIC);
}

qint64 ThreadCpuNs()
{
    return Read(CLOCK_THREAD_CPUTIME_ID);
}

qint64 HeapInUseBytes()
{
    // uordblks leaves out blocks that malloc maps on their own; hblkhd adds them.
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

qint64 ResidentKiB()
{
    return StatusKiB("VmRSS");
}

qint64 ResidentKiBOf(qint64 pid)
{
    return StatusKiB("VmRSS", QString::number(pid));
}

qint64 AnonymousResidentKiBOf(qint64 pid)
{
    return StatusKiB("RssAnon", QString::number(pid));
}

qint64 ProcessCpuNs(qint64 pid)
{
    clockid_t clock{};
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0)
        return 0;
    return Read(clock);
}

qint64 PeakResidentKiB()
{
    return StatusKiB("VmHWM");
}

double Median(QVector<double> values)
{
    return Percentile(std::move(values), 0.5);
}

double Percentile(QVector<double> values, double fraction)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // Ranks count from 1: ten values at 0.5 give rank 5, index 4, so the median is the lower of
    // the middle two and not their mean. The clamp covers a fraction of 0, where the index would
    // be -1.
    const auto rank = qsizetype(std::ceil(fraction * double(values.size())));
    return values[std::clamp<qsizetype>(rank - 1, 0, values.size() - 1)];
}

double Max(const QVector<double>& values)
{
    return values.isEmpty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

double Ms(qint64 ns)
{
    return double(ns) / 1e6;
}

} // namespace Measure
