#pragma once

#include <QString>

#include <optional>

// Which program holds a serial device, where that can be known: the process its lock file names,
// or the holder of its flock; "minicom, PID 4711", or "PID 4711" when the name is hidden. Empty
// when neither tells, as for a program that only opened the device exclusively.
QString DescribeHolder(const QString& device, std::optional<qint64> lockFilePid);
