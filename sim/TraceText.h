#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <utility>

enum class TraceDirection { HostToController, ControllerToHost };

// One byte on the line. Host bytes are stamped when the controller takes them, controller bytes
// when they are written to the line; both in monotonic nanoseconds since the endpoint started.
struct TraceEntry {
    TraceDirection direction;
    qint64 timeNs;
    quint8 byte;
};

// Something the controller made of the line that the bytes alone do not show, such as a command
// it did not know.
struct TraceNote {
    qint64 timeNs;
    QString text;
};

// Turns the line's bytes and notes, in the order they happened, into the lines of the trace's
// text: one line per burst (bytes in one direction, each following the last within two byte times
// of the line, up to a CR): time in ms, direction, hex, then the bytes as text with CR, LF and
// other unprintable bytes escaped; a note on a line of its own. A line is handed on as soon as
// it is complete: a burst when its CR arrives or when the next byte or note shows it is over, so
// a reader of the lines as they come is at most one line behind the line.
class TraceText
{
public:
    using LineSink = std::function<void(const QString& line)>; // each line ends in '\n'

    explicit TraceText(LineSink sink) : m_sink(std::move(sink)) {}

    static QString Header();

    void Add(const TraceEntry& entry);
    void Add(const TraceNote& note);
    // Hands on the burst still open.
    void Finish();

private:
    bool Continues(const TraceEntry& entry) const;

    LineSink m_sink;
    QByteArray m_burst;
    TraceDirection m_direction = TraceDirection::HostToController;
    qint64 m_firstNs = 0;
    qint64 m_lastNs = 0;
};
