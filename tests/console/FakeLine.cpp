/*
 * Plays the serial line in memory: SetOutput() feeds each byte to the controller's model and
 * queues the answer in m_input, from which GetInput() takes everything at once. Time is the steady
 * clock plus m_waitedOut, and the model catches up with it whenever Controller() is called.
 */
#include "tests/console/FakeLine.h"

#include <algorithm>
#include <cerrno>
#include <utility>

FakeLine::FakeLine(const SimModelConfig& config) : m_model(config)
{
}

std::chrono::microseconds FakeLine::Now() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start)
           + m_waitedOut;
}

KorvoModel& FakeLine::Controller()
{
    m_model.Advance(Now() - m_model.Now());
    return m_model;
}

QString FakeLine::DeviceOf(short port)
{
    return QStringLiteral("fake-line-port%1").arg(port);
}

CommOpenResult FakeLine::SetPortOpen(bool open)
{
    // Every call starts from a closed line with no input, so reopening drops unread answers and a
    // failed opening leaves the line closed.
    m_open = false;
    m_input.clear();
    if (!open)
        return {};
    if (m_port != m_controllerPort)
        return OpenDiagnosis::SystemError(DeviceOf(m_port), ENOENT);
    m_open = true;
    CommOpenResult result;
    result.device = DeviceOf(m_port);
    return result;
}

bool FakeLine::SetInBufferCount(short count)
{
    if (count != 0 || !m_open)
        return false;
    m_input.clear();
    return true;
}

QByteArray FakeLine::GetInput()
{
    return std::exchange(m_input, {});
}

bool FakeLine::SetOutput(const QByteArray& bytes)
{
    if (!m_open)
        return false;
    for (const char byte : bytes) {
        m_sent += byte;
        // The model receives the byte even when silent, so its state still changes; only the
        // answer is dropped.
        const QByteArray answer = Controller().Receive(byte);
        if (!m_silent)
            m_input += answer;
    }
    return true;
}

void FakeLine::GuardAxis(char letter)
{
    if (m_guardedAxes.find(letter) == std::string::npos)
        m_guardedAxes += letter;
}

bool FakeLine::WaitForInput(std::chrono::milliseconds timeout)
{
    if (!m_open)
        return false;
    if (!m_input.isEmpty())
        return true;
    // A negative time-out counts as zero, or the line's time would run backwards.
    m_waitedOut += std::max(timeout, std::chrono::milliseconds(0));
    return false;
}

std::chrono::seconds FakeLine::LineClock::Now() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(m_line.Now());
}

std::chrono::milliseconds FakeLine::LineClock::UntilReading(std::chrono::seconds reading) const
{
    const std::chrono::microseconds left = reading - m_line.Now();
    // Rounding up keeps a wait from ending short of the reading: at 2.9996 s, reading 3 is 400 µs
    // away and gives 1 ms, not 0.
    return left <= left.zero() ? std::chrono::milliseconds(0) : std::chrono::ceil<std::chrono::milliseconds>(left);
}
