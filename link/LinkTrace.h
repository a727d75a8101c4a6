#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

// A trace of every byte on the line in both directions, time-stamped, streamed to a file as it
// happens: one line per burst (bytes in one direction, each within two byte times of the last, up
// to a CR), in the same form as the simulated controller's trace. A line is written as soon as its
// burst is known to have ended, so a crash loses at most the last one.
class LinkTrace
{
public:
    enum class Direction { HostToController, ControllerToHost };

    LinkTrace() = default;
    ~LinkTrace();
    LinkTrace(const LinkTrace&) = delete;
    LinkTrace& operator=(const LinkTrace&) = delete;

    // Creates or empties the file and writes the heading; false, with the reason, when the file
    // cannot be written. Times count from here.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const { return m_file.isOpen(); }

    // Bytes that went out or were taken in now, or at timeNs after the opening.
    void Record(Direction direction, const QByteArray& bytes);
    void Record(Direction direction, const QByteArray& bytes, qint64 timeNs);

    // Writes the burst still open and closes the file.
    void Close();

private:
    void WriteBurst();
    void WriteLine(const QByteArray& line);

    QFile m_file;
    QElapsedTimer m_clock;
    Direction m_burstDirection = Direction::HostToController;
    qint64 m_burstStartNs = 0;
    qint64 m_lastByteNs = 0;
    QByteArray m_burst;
};
