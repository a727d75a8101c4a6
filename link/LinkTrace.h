#pragma once

#include "link/TraceFormat.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>

// A trace of every byte on the line in both directions, time-stamped, streamed to a file as it
// happens: one line per burst (bytes in one direction, each within two byte times of the last, up
// to a CR), in the same form as the simulated controller's trace. A line is written as soon as its
// burst is known to have ended, so a crash loses at most the last one.
class LinkTrace
{
public:
    using Direction = TraceFormat::Direction;

    LinkTrace();
    ~LinkTrace();
    LinkTrace(const LinkTrace&) = delete;
    LinkTrace& operator=(const LinkTrace&) = delete;

    // Creates or empties the file and writes the heading; false, with the reason, when the file
    // cannot be written. Times count from here.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const { return m_file.isOpen(); }
    // The open file's descriptor, -1 without one; and the moment its times count from, on the
    // monotonic clock (std::chrono::steady_clock): another program that writes into the same
    // trace stamps its lines on the same scale.
    int FileDescriptor() const { return m_file.isOpen() ? m_file.handle() : -1; }
    std::chrono::steady_clock::time_point Origin() const { return m_origin; }

    // Bytes that went out or were taken in now, or at timeNs after the opening.
    void Record(Direction direction, const QByteArray& bytes);
    void Record(Direction direction, const QByteArray& bytes, qint64 timeNs);

    // Writes the burst still open and closes the file.
    void Close();

private:
    void WriteLine(const std::string& line);

    QFile m_file;
    std::chrono::steady_clock::time_point m_origin;
    TraceFormat::Bursts m_bursts;
};
