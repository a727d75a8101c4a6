#include "sim/SimTrace.h"

#include <QMutexLocker>

SimTrace::SimTrace(bool keep) : m_keep(keep), m_text([this](const QString& line) { WriteLine(line); }) {}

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
    WriteLine(TraceText::Header());
    return m_file.isOpen();
}

void SimTrace::FinishStream()
{
    QMutexLocker lock(&m_mutex);
    if (!m_file.isOpen())
        return;
    m_text.Finish();
    m_file.close();
}

QString SimTrace::StreamError() const
{
    QMutexLocker lock(&m_mutex);
    return m_streamError;
}

void SimTrace::WriteLine(const QString& line)
{
    if (!m_file.isOpen())
        return;
    const QByteArray bytes = line.toUtf8();
    if (m_file.write(bytes) != bytes.size()) {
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
        m_text.Add(TraceEntry{direction, timeNs, byte});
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

void SimTrace::Confirm(int taken)
{
    QMutexLocker lock(&m_mutex);
    const int untaken = int(m_offered.size()) - taken;
    if (m_keep && untaken > 0)
        m_entries.resize(m_entries.size() - untaken);
    if (m_file.isOpen()) {
        for (int i = 0; i < taken; ++i)
            m_text.Add(TraceEntry{TraceDirection::ControllerToHost, m_offeredNs, quint8(m_offered[i])});
    }
    m_offered.clear();
}

void SimTrace::Note(qint64 timeNs, const QString& text)
{
    QMutexLocker lock(&m_mutex);
    if (m_keep) {
        m_notes.append({timeNs, text});
        m_noteAt.append(int(m_entries.size()));
    }
    if (m_file.isOpen())
        m_text.Add(TraceNote{timeNs, text});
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
    QString text = TraceText::Header();
    TraceText lines([&text](const QString& line) { text += line; });
    int note = 0;
    for (int i = 0; i <= m_entries.size(); ++i) {
        const bool last = i == m_entries.size();
        for (; note < m_notes.size() && (m_noteAt[note] <= i || last); ++note)
            lines.Add(m_notes[note]);
        if (!last)
            lines.Add(m_entries[i]);
    }
    lines.Finish();
    return text;
}
