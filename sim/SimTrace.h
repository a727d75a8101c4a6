#pragma once

#include "plain/TraceFormat.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <string>

using TraceDirection = TraceFormat::Direction;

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

// Every byte on the line in both directions and the controller's notes, in order, where they are
// asked for: kept in memory for whoever reads them back (a test: the record grows with every
// byte), streamed to a file as text as it happens (a crash or a kill loses at most the last
// line), both, or neither, when recording keeps nothing at all. Safe to read from any thread
// while the endpoint's thread records. The text is the console's own trace's (plain/TraceFormat),
// so that the two sides of one line can be laid side by side: a line is handed on as soon as it
// is complete, a burst when its CR arrives or when the next byte or note shows it is over.
class SimTrace
{
public:
    explicit SimTrace(bool keep = true);
    ~SimTrace();
    SimTrace(const SimTrace&) = delete;
    SimTrace& operator=(const SimTrace&) = delete;

    bool Keeps() const { return m_keep; }
    // From now on every line of the trace's text goes to this file as soon as it is complete;
    // the file is emptied first. False, with the reason, when it cannot be written.
    bool StreamTo(const QString& path, QString* error = nullptr);
    // Writes the burst still open and closes the file. Harmless without one.
    void FinishStream();
    // Why the file stopped taking the trace; empty while it takes it, or without a file.
    QString StreamError() const;

    void Record(TraceDirection direction, qint64 timeNs, quint8 byte);
    void Note(qint64 timeNs, const QString& text);

    // What is kept; nothing unless the trace keeps.
    QVector<TraceEntry> Entries() const;
    QVector<TraceNote> Notes() const;
    QByteArray HostBytes() const;
    QByteArray ControllerBytes() const;
    // Hands over the bytes kept so far and forgets them, so that a reader that follows the line as
    // it goes keeps the record small.
    QVector<TraceEntry> TakeEntries();
    // Forgets what is kept; the file goes on.
    void Clear();
    // The kept record as the file has it.
    QString ToText() const;

private:
    friend class SimEndpoint;

    // Controller bytes are kept before they are written, so that a host that has read one finds
    // it here; Confirm then says how many of them the line took: the rest are taken back, the
    // ones taken go on to the file.
    void Offer(qint64 timeNs, const QByteArray& bytes);
    void Confirm(int taken);

    QByteArray Bytes(TraceDirection direction) const;
    void WriteLine(const std::string& line);

    const bool m_keep;
    mutable QMutex m_mutex;
    QVector<TraceEntry> m_entries;
    QVector<TraceNote> m_notes;
    QVector<int> m_noteAt; // for each note, how many entries came before it
    qint64 m_offeredNs = 0;
    QByteArray m_offered;

    QFile m_file;
    QString m_streamError;
    TraceFormat::Bursts m_fileLines;
};
