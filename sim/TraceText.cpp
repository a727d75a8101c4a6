/*
 * Gathers bytes of one direction into a burst and passes each burst or note to the sink as one
 * formatted line. A byte that does not continue the open burst first sends that burst out, and so
 * does a note, which keeps the lines in order of arrival. The last burst may stay open, so the
 * user of the class has to call Finish at the end.
 */
#include "sim/TraceText.h"

namespace {
// Two frames of 9600 baud 8N1: bytes closer than this came in one go.
constexpr qint64 kBurstGapNs = 2'083'334;

// The backslash is doubled so that a real one cannot be mistaken for an escape; byte 0x07 becomes
// \x07.
QString Printable(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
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

// Right-aligned in 12 columns with three decimals: 1234567 ns gives 1.235.
QString TimeText(qint64 timeNs)
{
    return QStringLiteral("%1").arg(double(timeNs) / 1e6, 12, 'f', 3);
}
} // namespace

QString TraceText::Header()
{
    return QStringLiteral("# time ms; H>C host to controller, C>H controller to host\n");
}

bool TraceText::Continues(const TraceEntry& entry) const
{
    // The gap is measured from the previous byte, not from the start, so a burst may last much
    // longer than the gap.
    return !m_burst.isEmpty() && entry.direction == m_direction && entry.timeNs - m_lastNs <= kBurstGapNs;
}

void TraceText::Add(const TraceEntry& entry)
{
    if (!Continues(entry)) {
        Finish();
        m_direction = entry.direction;
        m_firstNs = entry.timeNs;
    }
    m_burst.append(char(entry.byte));
    m_lastNs = entry.timeNs;
    if (entry.byte == '\r')
        Finish();
}

void TraceText::Add(const TraceNote& note)
{
    Finish();
    m_sink(TimeText(note.timeNs) + QLatin1String("  !!   ") + note.text + QLatin1Char('\n'));
}

void TraceText::Finish()
{
    if (m_burst.isEmpty())
        return;
    const bool host = m_direction == TraceDirection::HostToController;
    // Eight bytes in hex with spaces take 8 * 2 + 7 = 23 columns, so bursts up to that length line
    // up; a longer one pushes its text to the right and is not cut.
    m_sink(TimeText(m_firstNs) + QLatin1String(host ? "  H>C  " : "  C>H  ")
           + QString::fromLatin1(m_burst.toHex(' ').toUpper()).leftJustified(23) + QLatin1Char(' ')
           + Printable(m_burst) + QLatin1Char('\n'));
    m_burst.clear();
}
