#pragma once

#include "sim/SimTrace.h"

#include <QByteArray>
#include <QStringList>

#include <chrono>

// Follows one line byte by byte, as the controller's trace gives it, and notes every place where
// the console broke the controller's lock-step:
// - a command character sent before the previous one's acknowledgement could have been read
//   (two bytes waiting) and before the command's window could have run out;
// - anything sent while a query's reply was awaited: before a CR came back and before the
//   reply's window could have run out, unless bytes left unread before the query could stand
//   in for the reply.
// The console reads whatever is waiting, so bytes left from an earlier exchange may stand in for
// an acknowledgement; the checker counts them as still waiting until the console must have read
// them (never for a character whose window may have run out, which the console may have given up
// without reading), which can only make it more lenient, never wrong. A command character for which
// neither its answer nor bytes left unread before it could make an acknowledgement ends the
// console's command there: what follows is the next.
class LineChecker
{
public:
    // `second` is one second of the console's whole-second clock; `latency` how late the
    // controller may take a byte after the console wrote it.
    LineChecker(std::chrono::nanoseconds second, std::chrono::nanoseconds latency);

    void Add(const TraceEntry& entry);

    const QStringList& Breaches() const { return m_breaches; }
    qint64 HostBytes() const { return m_hostBytes; }
    qint64 Queries() const { return m_queries; }
    // The last bytes in both directions ({controller} host), escaped.
    QString Recent() const;

private:
    void AddHostByte(qint64 timeNs, quint8 byte);
    void AddControllerByte(qint64 timeNs, quint8 byte);
    bool MayHaveBeenAcknowledged() const;
    void Breach(qint64 timeNs, const QString& what);

    const qint64 m_secondNs;
    const qint64 m_latencyNs;

    QByteArray m_command; // characters of the command the console is sending, as far as the line shows
    QByteArray m_answer;  // controller bytes since the last host byte
    qint64 m_commandStartNs = 0;
    bool m_afterCommandCharacter = false;
    QByteArray m_waiting;             // controller bytes that may still wait unread, at most
    QByteArray m_waitingBeforeAnswer; // what may have waited when the last host byte went out

    bool m_awaitingReply = false;
    qint64 m_queryEndNs = 0;
    bool m_replyEnded = false;

    QByteArray m_recent; // the last bytes in both directions, for the report
    qint64 m_hostBytes = 0;
    qint64 m_queries = 0;
    QStringList m_breaches;
};
