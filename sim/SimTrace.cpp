/*
 * Records line traffic and notes under one mutex, which guards both the kept vectors and the file.
 * Record adds a byte in one step; Offer and Confirm add controller bytes in two, and those reach
 * the file only once the count taken is known. m_fileLines gathers the file's bytes into bursts
 * and hands finished text to WriteLine. ToText puts the kept bytes and notes through the same
 * formatting.
 */
#include "sim/SimTrace.h"

#include <QMutexLocker>

#include <string_view>

namespace {
void AddByte(TraceFormat::Bursts& lines, const TraceEntry& entry)
{
    const char byte = char(entry.byte);
    lines.Record(entry.direction, std::string_view(&byte, 1), entry.timeNs);
}

// A note closes the burst before it and stands on a line of its own.
void AddNote(TraceFormat::Bursts& lines, const TraceNote& note, const TraceFormat::Bursts::Sink& sink)
{
    lines.Finish();
    sink(TraceFormat::NoteLine(note.timeNs, note.text.toStdString()));
}
} // namespace

SimTrace::SimTrace(bool keep) : m_keep(keep), m_fileLines([this](const std::string& line) { WriteLine(line); })
{
}

SimTrace::~SimTrace()
{
    FinishStream();
}

bool SimTrace::StreamTo(const QString& path, QString* error)
{
    QMutexLocker lock(&m_mutex);
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(path);
    m_streamError.clear();
    // Unbuffered: each line reaches the file with one write of its own, as soon as it is complete.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("cannot write the line trace to %1: %2").arg(path, m_file.errorString());
        return false;
    }
    WriteLine(TraceFormat::Heading());
    return m_file.isOpen();
}

void SimTrace::FinishStream()
{
    QMutexLocker lock(&m_mutex);
    if (!m_file.isOpen())
        return;
    // The open burst has to be handed on before the close: WriteLine drops a line that arrives
    // while the file is closed.
    m_fileLines.Finish();
    m_file.close();
}

QString SimTrace::StreamError() const
{
    QMutexLocker lock(&m_mutex);
    return m_streamError;
}

// Takes no lock itself, because its callers hold m_mutex and a QMutex locked twice by one thread
// deadlocks.
void SimTrace::WriteLine(const std::string& line)
{
    if (!m_file.isOpen())
        return;
    if (m_file.write(line.data(), qint64(line.size())) != qint64(line.size())) {
        // The message is taken before close, which resets the error string. Closing also ends the
        // trace at the first failure, since the recording methods test isOpen.
        m_streamError = QStringLiteral("writing %1 failed: %2").arg(m_file.fileName(), m_file.errorString());
        m_file.close();
    }
}

void SimTrace::Record(TraceDirection direction, qint64 timeNs, quint8 byte)
{
    QMutexLocker lock(&m_mutex);
    if (m_keep)
        m_entries.append({direction, timeNs, byte});
    if (m_file.isOpen())
        AddByte(m_fileLines, TraceEntry{direction, timeNs, byte});
}

void SimTrace::Offer(qint64 timeNs, const QByteArray& bytes)
{
    QMutexLocker lock(&m_mutex);
    m_offeredNs = timeNs;
    m_offered = bytes;
    if (!m_keep)
        return;
    for (const char c : bytes)
        m_entries.append({TraceDirection::ControllerToHost, timeNs, quint8(c)});
}

// With 5 bytes offered and 3 taken, the last 2 entries go and the first 3 reach the file with the
// time of the offer. The entries are cut from the end of m_entries, so the offered bytes must
// still be last there.
void SimTrace::Confirm(int taken)
{
    QMutexLocker lock(&m_mutex);
    const int untaken = int(m_offered.size()) - taken;
    if (m_keep && untaken > 0)
        m_entries.resize(m_entries.size() - untaken);
    if (m_file.isOpen() && taken > 0)
        m_fileLines.Record(TraceDirection::ControllerToHost, std::string_view(m_offered.constData(), size_t(taken)),
                           m_offeredNs);
    m_offered.clear();
}

void SimTrace::Note(qint64 timeNs, const QString& text)
{
    QMutexLocker lock(&m_mutex);
    if (m_keep) {
        m_notes.append({timeNs, text});
        // Runs in step with m_notes: the two vectors must grow and be cleared together. A note
        // made after 3 kept bytes stores 3.
        m_noteAt.append(int(m_entries.size()));
    }
    if (m_file.isOpen())
        AddNote(m_fileLines, TraceNote{timeNs, text}, [this](const std::string& line) { WriteLine(line); });
}

QVector<TraceEntry> SimTrace::Entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

QVector<TraceNote> SimTrace::Notes() const
{
    QMutexLocker lock(&m_mutex);
    return m_notes;
}

QByteArray SimTrace::Bytes(TraceDirection direction) const
{
    QMutexLocker lock(&m_mutex);
    QByteArray bytes;
    for (const TraceEntry& e : m_entries) {
        if (e.direction == direction)
            bytes.append(char(e.byte));
    }
    return bytes;
}

QByteArray SimTrace::HostBytes() const
{
    // Not locked here, as Bytes takes the lock.
    return Bytes(TraceDirection::HostToController);
}

QByteArray SimTrace::ControllerBytes() const
{
    return Bytes(TraceDirection::ControllerToHost);
}

QVector<TraceEntry> SimTrace::TakeEntries()
{
    QMutexLocker lock(&m_mutex);
    QVector<TraceEntry> entries;
    entries.swap(m_entries);
    // The notes keep their places among the bytes still to come.
    for (int& at : m_noteAt)
        at = 0;
    return entries;
}

void SimTrace::Clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_notes.clear();
    m_noteAt.clear();
}

QString SimTrace::ToText() const
{
    QMutexLocker lock(&m_mutex);
    std::string text = TraceFormat::Heading();
    const TraceFormat::Bursts::Sink append = [&text](const std::string& line) { text += line; };
    TraceFormat::Bursts lines(append);
    int note = 0;
    // Runs one step past the last entry so that closing notes come out too. A note stored at 1 is
    // written after entry 0 and before entry 1. The final step writes the notes left over, even
    // one whose place lies beyond a record that Confirm has shortened.
    for (int i = 0; i <= m_entries.size(); ++i) {
        const bool last = i == m_entries.size();
        for (; note < m_notes.size() && (m_noteAt[note] <= i || last); ++note)
            AddNote(lines, m_notes[note], append);
        if (!last)
            AddByte(lines, m_entries[i]);
    }
    lines.Finish();
    return QString::fromStdString(text);
}
