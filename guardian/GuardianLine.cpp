#include "guardian/GuardianLine.h"

#include "console/LineProtocol.h"
#include "console/PositionReply.h"
#include "link/TtyRead.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

int MillisecondsUntil(GuardianLine::Clock::time_point deadline)
{
    const auto left = deadline - GuardianLine::Clock::now();
    if (left <= 0ms)
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

} // namespace

GuardianLine::~GuardianLine()
{
    if (m_bursts)
        m_bursts->Finish();
}

void GuardianLine::TraceTo(int traceFd, Clock::time_point origin)
{
    m_traceFd = traceFd;
    m_origin = origin;
    m_bursts.emplace([this](const std::string& line) { WriteToTrace(line); });
}

void GuardianLine::Note(std::string_view text)
{
    if (!m_bursts)
        return;
    m_bursts->Finish();
    WriteToTrace(TraceFormat::NoteLine(std::chrono::nanoseconds(Clock::now() - m_origin).count(), text));
}

void GuardianLine::Settle()
{
    // What the dead console wrote and the driver has not yet sent goes nowhere.
    if (!m_lost)
        ::tcflush(m_fd, TCOFLUSH);
    const Clock::time_point limit = Clock::now() + m_quiet.limit;
    for (;;) {
        const Clock::time_point quietUntil = std::min(Clock::now() + m_quiet.quiet, limit);
        const size_t before = m_input.size();
        ReadAvailable(quietUntil);
        if (m_lost || m_input.size() == before || Clock::now() >= limit)
            break;
    }
    m_input.clear();
    if (!m_lost)
        ::tcflush(m_fd, TCIFLUSH);
}

bool GuardianLine::SendCommand(std::string_view command)
{
    const Clock::time_point deadline = Clock::now() + KorvoLine::kCommandWindow;
    for (const char character : command) {
        if (!Write(character, deadline))
            return false;
        while (m_input.size() < 2 && !m_lost && Clock::now() < deadline)
            ReadAvailable(deadline);
        if (m_input.size() < 2)
            return false;
        // Anything behind the two acknowledgement bytes in the same read is dropped, as the
        // console drops it.
        const bool acknowledged = m_input[0] == KorvoLine::kAckFirst && m_input[1] == KorvoLine::kAckSecond;
        m_input.clear();
        if (!acknowledged)
            return false;
    }
    return Write(KorvoLine::kCarriageReturn, deadline);
}

std::optional<std::string> GuardianLine::ReceiveReply()
{
    const Clock::time_point deadline = Clock::now() + KorvoLine::kReplyWindow;
    while (m_input.empty() || m_input.back() != KorvoLine::kCarriageReturn) {
        if (m_lost || Clock::now() >= deadline) {
            m_input.clear();
            return std::nullopt;
        }
        ReadAvailable(deadline);
    }
    return std::exchange(m_input, {});
}

std::optional<unsigned char> GuardianLine::QueryStatus(char axis)
{
    if (!SendCommand(std::string{KorvoLine::kStatusQueryLead, axis}))
        return std::nullopt;
    const std::optional<std::string> reply = ReceiveReply();
    if (!reply)
        return std::nullopt;
    return static_cast<unsigned char>(reply->front());
}

std::optional<int> GuardianLine::ReadPosition(char axis)
{
    if (!SendCommand(std::string{KorvoLine::kPositionQueryLead, axis}))
        return std::nullopt;
    const std::optional<std::string> reply = ReceiveReply();
    if (!reply)
        return std::nullopt;
    return KorvoLine::ReadPositionReply(*reply).counter;
}

bool GuardianLine::Write(char byte, Clock::time_point deadline)
{
    const Clock::time_point stuckAt = std::min(deadline, Clock::now() + kTtyWriteTimeout);
    for (;;) {
        if (m_lost)
            return false;
        const ssize_t n = ::write(m_fd, &byte, 1);
        if (n == 1) {
            Trace(TraceFormat::Direction::HostToController, std::string_view(&byte, 1));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            m_lost = true;
            return false;
        }
        pollfd writable{m_fd, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, MillisecondsUntil(stuckAt));
        if (ready == 0)
            return false;
        if (ready > 0 && (writable.revents & (POLLERR | POLLHUP | POLLNVAL)))
            m_lost = true;
    }
}

void GuardianLine::ReadAvailable(Clock::time_point deadline)
{
    pollfd readable{m_fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, MillisecondsUntil(deadline));
    if (ready <= 0)
        return;
    if (readable.revents & POLLNVAL) {
        m_lost = true;
        return;
    }
    const TtyReadOutcome outcome = ReadReportedTty(m_fd, [this](const char* bytes, size_t count) {
        Trace(TraceFormat::Direction::ControllerToHost, std::string_view(bytes, count));
        m_input.append(bytes, count);
    });
    m_lost = outcome == TtyReadOutcome::HungUp;
}

void GuardianLine::Trace(TraceFormat::Direction direction, std::string_view bytes)
{
    if (m_bursts)
        m_bursts->Record(direction, bytes, std::chrono::nanoseconds(Clock::now() - m_origin).count());
}

void GuardianLine::WriteToTrace(const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(m_traceFd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A trace that cannot take the line loses it; the stop goes on.
        if (n <= 0)
            return;
        written += size_t(n);
    }
}
