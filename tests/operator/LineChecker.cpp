#include "tests/operator/LineChecker.h"

#include "plain/LineProtocol.h"
#include "resources/axes.h"

#include <algorithm>

namespace {
constexpr quint8 kCr = '\r';
constexpr int kBreachesKept = 20;
constexpr int kRecentKept = 48;

bool IsQuery(const QByteArray& command)
{
    return command.size() >= 2 && (command[command.size() - 2] == '%' || command[command.size() - 2] == '?')
           && KorvoAxes::IsAxisLetter(command.back());
}

QString Escaped(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        const auto b = quint8(c);
        if (b == kCr)
            text += QStringLiteral("\\r");
        else if (b >= 0x20 && b < 0x7F)
            text += QChar(b);
        else
            text += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return text;
}
} // namespace

LineChecker::LineChecker(std::chrono::nanoseconds second, std::chrono::nanoseconds latency)
    : m_secondNs(second.count()), m_latencyNs(latency.count())
{
}

void LineChecker::Add(const TraceEntry& entry)
{
    const bool host = entry.direction == TraceDirection::HostToController;
    m_recent += host ? '}' : '{';
    m_recent += char(entry.byte);
    if (m_recent.size() > kRecentKept)
        m_recent.remove(0, m_recent.size() - kRecentKept);
    if (host)
        AddHostByte(entry.timeNs, entry.byte);
    else
        AddControllerByte(entry.timeNs, entry.byte);
}

void LineChecker::AddHostByte(qint64 timeNs, quint8 byte)
{
    ++m_hostBytes;
    // A reply is awaited until the clock reads the reply window past the query's CR: for at least
    // one second less than the window.
    const qint64 shortestReplyWaitNs = (KorvoLine::kReplyWindow.count() - 1) * m_secondNs;
    if (m_awaitingReply && !m_replyEnded && timeNs - m_queryEndNs < shortestReplyWaitNs - m_latencyNs)
        Breach(timeNs, QStringLiteral("sent while the reply to a query was awaited (%1 ms after the query)")
                           .arg(double(timeNs - m_queryEndNs) / 1e6, 0, 'f', 1));
    m_awaitingReply = false;

    if (m_afterCommandCharacter) {
        // The command's window: more than its seconds after it began. Once it may have run out,
        // the console may have given the character up without reading anything: bytes that came
        // meanwhile may still wait, to be read as the next character's acknowledgement.
        const qint64 shortestCommandWindowNs = KorvoLine::kCommandWindow.count() * m_secondNs;
        const bool windowMayBeOver = timeNs - m_commandStartNs >= shortestCommandWindowNs - m_latencyNs;
        if (!windowMayBeOver) {
            if (m_waiting.size() >= 2)
                m_waiting.remove(0, 2);
            else
                Breach(timeNs, QStringLiteral(
                                   "a character sent before the previous one was acknowledged (%1 ms into its command, "
                                   "%2 byte(s) waiting)")
                                   .arg(double(timeNs - m_commandStartNs) / 1e6, 0, 'f', 1)
                                   .arg(m_waiting.size()));
        }
    }

    if (m_afterCommandCharacter && !MayHaveBeenAcknowledged())
        m_command.clear();
    m_answer.clear();
    m_waitingBeforeAnswer = m_waiting;

    if (byte == kCr) {
        if (IsQuery(m_command)) {
            ++m_queries;
            m_awaitingReply = true;
            // Bytes still unread (stray ones, or an acknowledgement a stray byte put behind) are
            // the first the console reads as the reply; should they end in a CR, the reply is
            // over before the controller's own comes.
            m_replyEnded = !m_waiting.isEmpty();
            m_queryEndNs = timeNs;
        }
        m_command.clear();
        m_afterCommandCharacter = false;
        return;
    }
    if (m_command.isEmpty())
        m_commandStartNs = timeNs;
    m_command += char(byte);
    m_afterCommandCharacter = true;
}

void LineChecker::AddControllerByte(qint64 timeNs, quint8 byte)
{
    m_waiting += char(byte);
    m_answer += char(byte);
    // A CR within the reply's window ends the reply, and the console has read what came before it;
    // one that came later may still wait, read by nobody.
    const qint64 longestReplyWaitNs = KorvoLine::kReplyWindow.count() * m_secondNs;
    if (m_awaitingReply && !m_replyEnded && byte == kCr && timeNs - m_queryEndNs <= longestReplyWaitNs + m_latencyNs) {
        m_replyEnded = true;
        m_waiting.clear();
    }
}

// The console takes the first two bytes it finds as the acknowledgement, and bytes left unread
// from before the character come first: a '>' left over from an acknowledgement that came too
// late, followed by the CR of this one, is read as an acknowledgement all the same. Only when
// neither the answer alone nor the answer behind any of the bytes that may have waited begins with
// one was the character surely refused, and the console's command ended there.
bool LineChecker::MayHaveBeenAcknowledged() const
{
    for (qsizetype unread = 0; unread <= m_waitingBeforeAnswer.size(); ++unread) {
        if ((m_waitingBeforeAnswer.right(unread) + m_answer).startsWith(QByteArrayLiteral(">\r")))
            return true;
    }
    return false;
}

QString LineChecker::Recent() const
{
    return Escaped(m_recent);
}

void LineChecker::Breach(qint64 timeNs, const QString& what)
{
    if (m_breaches.size() < kBreachesKept)
        m_breaches << QStringLiteral("%1 ms: %2; the line before it ({controller} host): %3")
                          .arg(double(timeNs) / 1e6, 0, 'f', 3)
                          .arg(what, Recent());
}
