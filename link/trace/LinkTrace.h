#pragma once

#include "plain/KeptLines.h"
#include "plain/TraceFormat.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

// A trace of every byte on the line in both directions, time-stamped, streamed to a file as it
// happens: one line per burst (bytes in one direction, each within two byte times of the last, up
// to a CR), in the same form as the simulated controller's trace. A line is written as soon as its
// burst is known to have ended, so a crash loses at most the last one.
//
// The line's work never waits for its trace: the file is written through a non-blocking
// descriptor of its own, and what a reader does not take at once (a terminal paused with Ctrl-S,
// a pipe whose reader stopped, a FIFO nobody has opened yet) is kept, up to a bound, and written
// as the reader drains, from the event loop. What overflows is dropped and counted, and the trace
// then says how many lines were lost.
class LinkTrace
{
public:
    using Direction = TraceFormat::Direction;

    // What is kept for a reader that does not take it: a few seconds of a busy line.
    static constexpr size_t kKeptBytes = 64 * 1024;

    LinkTrace();
    ~LinkTrace();
    LinkTrace(const LinkTrace&) = delete;
    LinkTrace& operator=(const LinkTrace&) = delete;

    // Creates or empties the file and writes the heading; false, with the reason, when the file
    // cannot be written. A FIFO that nobody reads yet is opened once a reader comes. Times count
    // from here.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const { return m_open; }
    // The open file's descriptor, -1 without one; and the moment its times count from, on the
    // monotonic clock (std::chrono::steady_clock): another program that writes into the same
    // trace stamps its lines on the same scale.
    int FileDescriptor() const { return m_fd; }
    std::chrono::steady_clock::time_point Origin() const { return m_origin; }

    // Bytes that went out or were taken in now, or at timeNs after the opening.
    void Record(Direction direction, const QByteArray& bytes);
    void Record(Direction direction, const QByteArray& bytes, qint64 timeNs);

    // Writes the burst still open, and what is kept as far as the reader takes it at once, then
    // closes the file.
    void Close();

private:
    void WriteLine(const std::string& line);
    // Writes what is kept as far as the file takes it now; false when the file failed.
    bool Flush();
    std::string LossLine(int lost) const;
    // Opens a FIFO that had no reader, when it has one now.
    void OpenWaitingFifo();
    void Watch();
    void GiveUp(int error);

    QString m_path;
    bool m_open = false;
    int m_fd = -1;
    KeptLines m_kept; // written to nobody yet
    std::chrono::steady_clock::time_point m_origin;
    TraceFormat::Bursts m_bursts;
    std::unique_ptr<QSocketNotifier> m_drained;
    std::unique_ptr<QTimer> m_readerAwaited;
};
