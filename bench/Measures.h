#pragma once

#include <QVector>
#include <QtGlobal>

#include <chrono>

// What the bench reads off the process and the clocks, and the statistics it prints.
namespace Measure {

using Clock = std::chrono::steady_clock;

// The monotonic clock in nanoseconds; the same clock in every process of the machine.
qint64 WallNs();
// Processor time of the calling thread, user and system, in nanoseconds.
qint64 ThreadCpuNs();
// Bytes the heap has handed out and not yet taken back.
qint64 HeapInUseBytes();
// Resident set, and its peak so far, in KiB.
qint64 ResidentKiB();
qint64 PeakResidentKiB();
// Of a process of the same user: its resident set, the part of it that is its own (anonymous
// memory, not the program's and the libraries' pages it shares with every other process), in
// KiB; and its processor time, user and system, in nanoseconds.
qint64 ResidentKiBOf(qint64 pid);
qint64 AnonymousResidentKiBOf(qint64 pid);
qint64 ProcessCpuNs(qint64 pid);

double Median(QVector<double> values);
// The value below which the given fraction of the values lie (nearest rank); 0 for no values.
double Percentile(QVector<double> values, double fraction);
double Max(const QVector<double>& values);

double Ms(qint64 ns);

} // namespace Measure
