#pragma once

#include "framework/WholeSecondClock.h"
#include "sim/SimTrace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>

// One command of the host as the line carried it: its characters, each answered by the
// controller, the closing carriage return, and for a query the controller's reply.
struct Exchange {
    QByteArray command;    // without the closing carriage return
    QByteArray acks;       // the controller's answers to the command characters, in order
    QByteArray reply;      // a query's reply, up to and including its carriage return
    qint64 startNs = 0;    // the controller took the first character
    qint64 endNs = 0;      // the carriage return was taken, or a query's reply was written
    bool closed = false;   // the host sent the carriage return
    bool complete = false; // closed, and a query's reply has arrived

    bool IsStatusQuery(char axis) const;
    bool IsPositionQuery(char axis) const;
    quint8 StatusByte() const;
    bool ReportsMoving() const;
    qint64 PositionValue() const;
};

// The line cut into exchanges. A host byte that arrives while the controller still owes an
// answer to the one before breaks the lock-step and is listed in breaks.
struct LineReading {
    QVector<Exchange> exchanges;
    QStringList breaks;

    QStringList Commands() const;
    int Count(const QByteArray& command) const;
    int IndexOf(const QByteArray& command, int from = 0) const;
};

LineReading ReadLine(const QVector<TraceEntry>& entries);

// Why the line is not a clean lock-step conversation: breaks, an acknowledgement other than
// '>' CR, an exchange that started before the previous one ended, or one left unfinished
// (the last one may be, when lastMayBeUnfinished). Empty when the line is clean.
QString LockStepProblems(const LineReading& line, bool lastMayBeUnfinished = false);

// The wait for the end of a move as it shows on the line from exchange `from` on: the wait's own
// status polls, the refresh ticks in between (a status query right followed by a position query),
// and, once a poll finds the axis stopped, the final refresh. The reading stops at the final
// refresh or at the first exchange that is neither.
struct WaitReading {
    QVector<int> polls;
    QVector<int> refreshes;
    bool ended = false; // a poll found the axis stopped and the final refresh followed
    int end = 0;        // the index after the last exchange read
};

WaitReading ReadWait(const QVector<Exchange>& exchanges, int from, char axis);

// A stop as the line carries it from the stop command at `at`: status queries as long as the axis
// moves, then one position query. end is the index after it, -1 when the line has no such stop.
struct StopReading {
    int polls = 0;
    int end = -1;
};

StopReading ReadStop(const QVector<Exchange>& exchanges, int at, char axis);

// The status text the console shows for a status byte.
QString StatusText(quint8 statusByte);

// Milliseconds from the end of exchange a to the start of exchange b.
double GapMs(const Exchange& a, const Exchange& b);
// The mean time between the starts of the exchanges at these indices.
double MeanPeriodMs(const QVector<Exchange>& exchanges, const QVector<int>& indices);

// Whole seconds of the monotonic clock until Hasten(); from then on each second lasts `unit`,
// counted from that moment, so that a time window opened right after it has a known length.
class HastenedClock : public CWholeSecondClock
{
public:
    std::chrono::seconds Now() const override;
    void Hasten(std::chrono::milliseconds unit = std::chrono::milliseconds(100));

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_from = Clock::now();
    std::chrono::milliseconds m_unit{1000};
    std::chrono::seconds m_base{0};
};
