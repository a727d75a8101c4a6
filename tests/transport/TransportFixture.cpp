/*
 * Provides a clock that stands still, a thread that plays scripted controller bytes, and the
 * escaped text in which tests compare a line. The clock and the script bound their waits: one
 * jumps ahead at its deadline, the other leaves its loops when stopped. LineText and Escaped share
 * one escaping routine, so their results can be joined into a single expected string.
 */
#include "tests/transport/TransportFixture.h"

namespace {
// Far beyond the end of every window of the transport.
constexpr std::chrono::seconds kGaveUpReading{1000};
} // namespace

StoppedClock::StoppedClock(std::chrono::milliseconds giveUp) : m_giveUpAt(std::chrono::steady_clock::now() + giveUp)
{
}

std::chrono::seconds StoppedClock::Now() const
{
    // The flag latches, so readings never fall back to 0 after the jump.
    if (std::chrono::steady_clock::now() >= m_giveUpAt)
        m_gaveUp = true;
    return m_gaveUp ? kGaveUpReading : std::chrono::seconds(0);
}

std::chrono::milliseconds StoppedClock::UntilReading(std::chrono::seconds reading) const
{
    if (reading <= std::chrono::seconds(0))
        return std::chrono::milliseconds(0);
    // Readings of 1 to 1000 seconds are reached by the jump itself, so the wait lasts until the
    // deadline. Later ones are not reached even then.
    if (reading <= kGaveUpReading)
        return MillisecondsUntil<std::chrono::steady_clock>(m_giveUpAt, std::chrono::steady_clock::now());
    return kLookAgain;
}

LineScript::~LineScript()
{
    // The flag must be set before the join, or a step still waiting for host bytes would block the
    // destructor.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LineScript::After(int hostBytes, const QByteArray& bytes, std::chrono::milliseconds delay)
{
    m_steps.push_back({hostBytes, bytes, delay});
}

void LineScript::Start()
{
    m_thread = std::thread([this] { Run(); });
}

void LineScript::Run()
{
    using namespace std::chrono_literals;
    for (const Step& step : m_steps) {
        // The trace tells nobody when it grows; looking every millisecond is prompt enough for a
        // controller that answers within a few.
        while (!m_stop && m_sim.Trace().HostBytes().size() < step.hostBytes)
            std::this_thread::sleep_for(1ms);
        const auto sendAt = std::chrono::steady_clock::now() + step.delay;
        while (!m_stop && std::chrono::steady_clock::now() < sendAt)
            std::this_thread::sleep_for(1ms);
        if (m_stop)
            return;
        m_sim.Faults().InjectStray(step.bytes);
        // Counted after the bytes are injected, so a step stopped while waiting is not included.
        ++m_done;
    }
}

namespace {
void AppendEscaped(QString& text, quint8 byte)
{
    if (byte == '\r')
        text += QStringLiteral("\\r");
    else if (byte >= 0x20 && byte < 0x7F && byte != '{' && byte != '}' && byte != '\\')
        text += QChar(byte);
    else
        text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
}
} // namespace

QString LineText(const SimTrace& trace)
{
    QString text;
    bool inController = false;
    for (const TraceEntry& entry : trace.Entries()) {
        const bool fromController = entry.direction == TraceDirection::ControllerToHost;
        if (fromController != inController)
            text += fromController ? u'{' : u'}';
        inController = fromController;
        AppendEscaped(text, entry.byte);
    }
    // Closes the last run when the trace ends with controller bytes.
    if (inController)
        text += u'}';
    return text;
}

QString Escaped(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes)
        AppendEscaped(text, quint8(c));
    return text;
}
