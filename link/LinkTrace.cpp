#include "link/LinkTrace.h"

#include <cstdio>

namespace {

// Two frames of 9600 baud 8N1: bytes closer than this came in one go.
constexpr qint64 kBurstGapNs = 2'083'334;

constexpr char kCarriageReturn = '\r';

QByteArray Printable(const QByteArray& bytes)
{
    QByteArray text;
    for (const char c : bytes) {
        const auto b = quint8(c);
        if (b == '\r')
            text += "\\r";
        else if (b == '\n')
            text += "\\n";
        else if (b == '\\')
            text += "\\\\";
        else if (b >= 0x20 && b < 0x7F)
            text += c;
        else
            text += "\\x" + QByteArray::number(b, 16).rightJustified(2, '0');
    }
    return text;
}

QByteArray TimeText(qint64 timeNs)
{
    return QByteArray::number(double(timeNs) / 1e6, 'f', 3).rightJustified(12);
}

}  // namespace

LinkTrace::~LinkTrace()
{
    Close();
}

bool LinkTrace::Open(const QString& path, QString* error)
{
    Close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    m_file.write("# time ms; H>C host to controller, C>H controller to host\n");
    if (!m_file.flush()) {
        if (error)
            *error = m_file.errorString();
        m_file.close();
        return false;
    }
    m_clock.start();
    m_burst.clear();
    return true;
}

void LinkTrace::Record(Direction direction, const QByteArray& bytes)
{
    if (m_file.isOpen())
        Record(direction, bytes, m_clock.nsecsElapsed());
}

void LinkTrace::Record(Direction direction, const QByteArray& bytes, qint64 timeNs)
{
    for (const char byte : bytes) {
        if (!m_burst.isEmpty()
            && (direction != m_burstDirection || timeNs - m_lastByteNs > kBurstGapNs))
            WriteBurst();
        if (m_burst.isEmpty()) {
            m_burstDirection = direction;
            m_burstStartNs = timeNs;
        }
        m_burst += byte;
        m_lastByteNs = timeNs;
        // A CR always ends a burst; its line need not wait for the next byte.
        if (byte == kCarriageReturn)
            WriteBurst();
    }
}

void LinkTrace::Close()
{
    if (!m_file.isOpen())
        return;
    WriteBurst();
    m_file.close();
}

void LinkTrace::WriteBurst()
{
    if (m_burst.isEmpty())
        return;
    const bool host = m_burstDirection == Direction::HostToController;
    WriteLine(TimeText(m_burstStartNs) + (host ? "  H>C  " : "  C>H  ")
              + m_burst.toHex(' ').toUpper().leftJustified(23) + ' ' + Printable(m_burst) + '\n');
    m_burst.clear();
}

void LinkTrace::WriteLine(const QByteArray& line)
{
    if (!m_file.isOpen())
        return;
    // Pushed to the file at once, so that what the console said before a crash is there.
    if (m_file.write(line) == line.size() && m_file.flush())
        return;
    // A trace that cannot be written is given up and said so once; the line itself goes on.
    std::fprintf(stderr, "The line trace %s stopped: %s\n", qPrintable(m_file.fileName()),
                 qPrintable(m_file.errorString()));
    m_file.close();
}
