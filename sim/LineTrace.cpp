/*
 * Keeps the traffic of a simulated serial line in two lists, bytes and notes, behind one mutex,
 * and renders them as readable text. Recording appends to the lists, while readers are handed
 * copies, so the slow work of formatting runs without holding up the thread that records. The text
 * form walks the copied bytes, gathers neighbours into bursts and weaves the notes in by time.
 */
#include "sim/LineTrace.h"

#include <QFile>
#include <QMutexLocker>
#include <QTextStream>

#include <algorithm>
#include <limits>

namespace {
// Two frames of 9600 baud 8N1: bytes closer than this came in one go.
constexpr qint64 kBurstGapNs = 2'083'334;

QString Printable(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        // Plain char may be signed, and a byte such as 0x80 would then compare as negative and
        // print wrongly as hex.
        const auto b = quint8(c);
        if (b == '\r')
            text += QLatin1String("\\r");
        else if (b == '\n')
            text += QLatin1String("\\n");
        else if (b == '\\')
            text += QLatin1String("\\\\");
        else if (b >= 0x20 && b < 0x7F)
            text += QChar(b);
        else
            text += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return text;
}

QString TimeText(qint64 timeNs)
{
    // Nanoseconds become milliseconds with three decimals, padded to 12 columns so the lines
    // align: 1'041'667 gives "1.042".
    return QStringLiteral("%1").arg(double(timeNs) / 1e6, 12, 'f', 3);
}
}

void LineTrace::Record(TraceDirection direction, qint64 timeNs, quint8 byte)
{
    QMutexLocker lock(&m_mutex);
    m_entries.append({direction, timeNs, byte});
}

void LineTrace::Retract(int count)
{
    QMutexLocker lock(&m_mutex);
    // Drops entries from the end whatever their direction, so nothing else may be recorded between
    // the bytes and their retraction. A count above the size empties the list.
    m_entries.resize(std::max(0, int(m_entries.size()) - count));
}

void LineTrace::Note(qint64 timeNs, const QString& text)
{
    QMutexLocker lock(&m_mutex);
    m_notes.append({timeNs, text});
}

QVector<TraceEntry> LineTrace::Entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

QVector<TraceNote> LineTrace::Notes() const
{
    QMutexLocker lock(&m_mutex);
    return m_notes;
}

QByteArray LineTrace::Bytes(TraceDirection direction) const
{
    QMutexLocker lock(&m_mutex);
    QByteArray bytes;
    for (const TraceEntry& e : m_entries) {
        if (e.direction == direction)
            bytes.append(char(e.byte));
    }
    return bytes;
}

QByteArray LineTrace::HostBytes() const
{
    return Bytes(TraceDirection::HostToController);
}

QByteArray LineTrace::ControllerBytes() const
{
    return Bytes(TraceDirection::ControllerToHost);
}

void LineTrace::Clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_notes.clear();
}

QString LineTrace::ToText() const
{
    // Each of these calls takes the mutex itself, and a QMutex is not recursive, so this method
    // must not hold it.
    const QVector<TraceEntry> entries = Entries();
    const QVector<TraceNote> notes = Notes();

    QString text;
    QTextStream out(&text);
    out << "# time ms; H>C host to controller, C>H controller to host\n";

    int note = 0;
    // The index outlives each call, so a note is printed once. This relies on the notes having
    // been added in order of time.
    auto notesUntil = [&](qint64 timeNs) {
        for (; note < notes.size() && notes[note].timeNs <= timeNs; ++note)
            out << TimeText(notes[note].timeNs) << "  !!   " << notes[note].text << '\n';
    };

    for (int i = 0; i < entries.size();) {
        const TraceEntry& first = entries[i];
        // A note with the same stamp as the burst's first byte is held back until after the burst:
        // a byte at 5'000'000 lets out notes up to 4'999'999. An unknown command is noted with the
        // stamp of its CR, so it comes out below that CR.
        notesUntil(first.timeNs - 1);
        QByteArray burst(1, char(first.byte));
        int j = i + 1;
        // The gap is measured from the previous byte, not the first, so a steady stream stays one
        // burst however long it lasts. Paced bytes lie about 1'041'667 ns apart, well inside the
        // limit. The CR test looks at the previous byte, which leaves the CR as the last byte of
        // its own burst.
        while (j < entries.size() && entries[j].direction == first.direction
               && entries[j].timeNs - entries[j - 1].timeNs <= kBurstGapNs
               && entries[j - 1].byte != '\r') {
            burst.append(char(entries[j].byte));
            ++j;
        }
        const bool host = first.direction == TraceDirection::HostToController;
        // Eight bytes in hex take 8 * 2 + 7 = 23 columns; longer bursts push the text further
        // right and are not cut.
        out << TimeText(first.timeNs) << (host ? "  H>C  " : "  C>H  ")
            << QString::fromLatin1(burst.toHex(' ').toUpper()).leftJustified(23) << ' '
            << Printable(burst) << '\n';
        i = j;
    }
    // Lets out the notes that are left after the last burst, or all of them when no byte was
    // recorded.
    notesUntil(std::numeric_limits<qint64>::max());
    return text;
}

bool LineTrace::WriteTo(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    const QByteArray text = ToText().toUtf8();
    return file.write(text) == text.size();
}
