#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVector>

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

// Every byte on the line in both directions, in order. Safe to read from any thread while the
// endpoint's thread records.
class LineTrace
{
public:
    void Record(TraceDirection direction, qint64 timeNs, quint8 byte);
    void Note(qint64 timeNs, const QString& text);

    QVector<TraceEntry> Entries() const;
    QVector<TraceNote> Notes() const;
    QByteArray HostBytes() const;
    QByteArray ControllerBytes() const;
    void Clear();

    // One line per burst (bytes in one direction, each following the last within two byte times
    // of the line, up to a CR): time in ms, direction, hex, then the bytes as text with CR, LF
    // and other unprintable bytes escaped. Notes come in order of time.
    QString ToText() const;
    bool WriteTo(const QString& path) const;

private:
    friend class SimEndpoint;

    // Takes back the last bytes recorded, which the line did not take after all.
    void Retract(int count);
    QByteArray Bytes(TraceDirection direction) const;

    mutable QMutex m_mutex;
    QVector<TraceEntry> m_entries;
    QVector<TraceNote> m_notes;
};
