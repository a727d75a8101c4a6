/*
 * Turns the recorded byte trace into exchanges and answers questions about them. ReadLine makes
 * one pass over the entries and fills both the exchanges and the breaks; LockStepProblems then
 * judges that result. ReadWait and ReadStop walk the same exchanges by index, so the end of one
 * reading can serve as the start of the next. HastenedClock stands apart and shares no state with
 * the rest.
 */
#include "tests/motion/LineReading.h"

#include <algorithm>

namespace {
constexpr char kCr = '\r';

// The first character decides, so an empty command, a lone carriage return, is no query.
bool IsQuery(const QByteArray& command)
{
    return command.startsWith('%') || command.startsWith('?');
}

QString Printable(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        if (c == kCr)
            text += QStringLiteral("\\r");
        else if (c >= 0x20 && c < 0x7F)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
    }
    return text;
}
} // namespace

bool Exchange::IsStatusQuery(char axis) const
{
    return command == QByteArray("%") + axis;
}

bool Exchange::IsPositionQuery(char axis) const
{
    return command == QByteArray("?") + axis;
}

quint8 Exchange::StatusByte() const
{
    // 0 also stands for a missing reply; check complete where the difference matters.
    return reply.isEmpty() ? 0 : quint8(reply.at(0));
}

bool Exchange::ReportsMoving() const
{
    // A query whose reply never finished counts as not moving.
    return complete && (StatusByte() & 0x80);
}

qint64 Exchange::PositionValue() const
{
    // Trimming drops the closing carriage return, so "-42\r" gives -42; a reply that is no number
    // gives 0.
    return reply.trimmed().toLongLong();
}

QStringList LineReading::Commands() const
{
    QStringList commands;
    for (const Exchange& x : exchanges)
        commands << QString::fromLatin1(x.command);
    return commands;
}

int LineReading::Count(const QByteArray& command) const
{
    return int(
        std::count_if(exchanges.begin(), exchanges.end(), [&](const Exchange& x) { return x.command == command; }));
}

int LineReading::IndexOf(const QByteArray& command, int from) const
{
    // A negative start searches from the beginning.
    for (int i = std::max(from, 0); i < exchanges.size(); ++i) {
        if (exchanges[i].command == command)
            return i;
    }
    return -1;
}

LineReading ReadLine(const QVector<TraceEntry>& entries)
{
    // What the controller owes next. While something is due or open is set, exchanges has a last
    // element, which the calls of last() below rely on.
    enum class Due { Nothing, Ack, Reply };
    LineReading line;
    Due due = Due::Nothing;
    int ackBytes = 0;
    bool open = false;

    for (int i = 0; i < entries.size(); ++i) {
        const TraceEntry& e = entries[i];
        if (e.direction == TraceDirection::HostToController) {
            if (due != Due::Nothing) {
                line.breaks << QStringLiteral("host byte \"%1\" (entry %2) while the answer to \"%3\" was due")
                                   .arg(Printable(QByteArray(1, char(e.byte))))
                                   .arg(i)
                                   .arg(Printable(line.exchanges.last().command));
                // With a reply due the command was already closed, so this byte begins a new
                // exchange; with an acknowledgement due it still belongs to the open one.
                if (due == Due::Reply)
                    open = false;
                due = Due::Nothing;
            }
            if (!open) {
                line.exchanges.append(Exchange{});
                line.exchanges.last().startNs = e.timeNs;
                open = true;
            }
            Exchange& x = line.exchanges.last();
            // The carriage return itself is owed no acknowledgement: a query now waits for its
            // reply, any other command is complete.
            if (e.byte == quint8(kCr)) {
                x.closed = true;
                if (IsQuery(x.command)) {
                    due = Due::Reply;
                } else {
                    x.complete = true;
                    x.endNs = e.timeNs;
                    open = false;
                }
            } else {
                x.command += char(e.byte);
                due = Due::Ack;
                ackBytes = 0;
            }
            continue;
        }

        if (due == Due::Nothing) {
            line.breaks << QStringLiteral("controller byte \"%1\" (entry %2) that nothing asked for")
                               .arg(Printable(QByteArray(1, char(e.byte))))
                               .arg(i);
            continue;
        }
        Exchange& x = line.exchanges.last();
        if (due == Due::Ack) {
            x.acks += char(e.byte);
            // Two bytes answer each command character; what they are is checked in
            // LockStepProblems.
            if (++ackBytes == 2)
                due = Due::Nothing;
        } else {
            x.reply += char(e.byte);
            if (e.byte == quint8(kCr)) {
                x.complete = true;
                x.endNs = e.timeNs;
                open = false;
                due = Due::Nothing;
            }
        }
    }
    return line;
}

QString LockStepProblems(const LineReading& line, bool lastMayBeUnfinished)
{
    QStringList problems = line.breaks;
    const QVector<Exchange>& x = line.exchanges;
    for (int i = 0; i < x.size(); ++i) {
        const QString name = QStringLiteral("exchange %1 \"%2\"").arg(i).arg(Printable(x[i].command));
        const bool last = i == x.size() - 1;
        if (!x[i].complete) {
            if (!(last && lastMayBeUnfinished))
                problems << name + QStringLiteral(" is unfinished");
            continue;
        }
        // One '>' CR per character: "%X" needs ">\r>\r".
        if (x[i].acks != QByteArray(">\r").repeated(x[i].command.size()))
            problems << name + QStringLiteral(" was acknowledged with \"%1\"").arg(Printable(x[i].acks));
        if (i > 0 && x[i].startNs < x[i - 1].endNs)
            problems << name + QStringLiteral(" started before the exchange before it ended");
    }
    return problems.join(QLatin1Char('\n'));
}

WaitReading ReadWait(const QVector<Exchange>& x, int from, char axis)
{
    WaitReading wait;
    int i = from;
    while (i < x.size() && x[i].IsStatusQuery(axis)) {
        // The pair is tested first, so its status query is never taken for a poll, even when it
        // reports the axis stopped. For %X (moving), %X ?X, %X (stopped), %X ?X from 0, polls are
        // 0 and 3, refreshes holds 1, and end is 6.
        if (i + 1 < x.size() && x[i + 1].IsPositionQuery(axis)) {
            wait.refreshes << i;
            i += 2;
            continue;
        }
        wait.polls << i;
        if (!x[i].ReportsMoving()) {
            if (i + 2 < x.size() && x[i + 1].IsStatusQuery(axis) && x[i + 2].IsPositionQuery(axis)) {
                wait.ended = true;
                i += 3;
            } else {
                ++i;
            }
            break;
        }
        ++i;
    }
    wait.end = i;
    return wait;
}

StopReading ReadStop(const QVector<Exchange>& x, int at, char axis)
{
    StopReading stop;
    // An index of -1 from a failed search is accepted and gives end -1.
    if (at < 0 || at >= x.size() || x[at].command != "E")
        return stop;
    int i = at + 1;
    while (i < x.size() && x[i].IsStatusQuery(axis)) {
        ++stop.polls;
        if (!x[i].ReportsMoving())
            break;
        ++i;
    }
    // The loop may also have left at the end of the line or at another command, so x[i] is tested
    // again.
    if (stop.polls > 0 && i + 1 < x.size() && x[i].IsStatusQuery(axis) && !x[i].ReportsMoving()
        && x[i + 1].IsPositionQuery(axis))
        stop.end = i + 2;
    return stop;
}

QString StatusText(quint8 statusByte)
{
    if (statusByte & 0x80)
        return QStringLiteral("On moving");
    // Both bits must be tested together before either alone, or this text could never show.
    if ((statusByte & 0x18) == 0x18)
        return QStringLiteral("The axis cannot be selected.");
    if (statusByte & 0x10)
        return QStringLiteral("CW limit detection");
    if (statusByte & 0x08)
        return QStringLiteral("CCW limit detection");
    if (statusByte & 0x40)
        return QStringLiteral("Origin position");
    return QStringLiteral("Stop");
}

double GapMs(const Exchange& a, const Exchange& b)
{
    return double(b.startNs - a.endNs) / 1e6;
}

double MeanPeriodMs(const QVector<Exchange>& x, const QVector<int>& indices)
{
    if (indices.size() < 2)
        return 0.0;
    // n starts span n - 1 periods: starts at 0, 130 and 260 ms give 130. The indices must ascend.
    return double(x[indices.last()].startNs - x[indices.first()].startNs) / 1e6 / double(indices.size() - 1);
}

std::chrono::seconds HastenedClock::Now() const
{
    // The division drops the started unit: 350 ms at a unit of 100 ms adds 3 seconds to the base.
    return m_base + std::chrono::seconds((Clock::now() - m_from) / m_unit);
}

void HastenedClock::Hasten(std::chrono::milliseconds unit)
{
    // Now() must be read before m_from and m_unit change, since it depends on both. The added
    // second keeps the time moving forward although the started one is cut short.
    m_base = Now() + std::chrono::seconds(1);
    m_from = Clock::now();
    m_unit = unit;
}
