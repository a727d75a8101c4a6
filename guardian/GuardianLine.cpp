#include "guardian/GuardianLine.h"

#include "plain/LineProtocol.h"
#include "plain/PositionReply.h"
#include "plain/QuietLine.h"
#include "plain/TtyRead.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The trace of a stop that lasts its whole ten seconds on a line answering at once: a few
// thousand lines, most under a hundred bytes. More are counted, not kept.
constexpr size_t kTraceBytes = 1024 * 1024;

// Rounding up matters: with 0.3 ms left, poll gets 1 rather than 0, so the calling loops do not
// spin until the deadline. A deadline already past gives 0, since poll takes a negative timeout as
// waiting forever.
int MillisecondsUntil(GuardianLine::Clock::time_point deadline)
{
    const auto left = deadline - GuardianLine::Clock::now();
    if (left <= 0ms)
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool StartsWithAcknowledgement(const std::string& input)
{
    return input.size() >= 2 && input[0] == KorvoLine::kAckFirst && input[1] == KorvoLine::kAckSecond;
}

bool IsSocket(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// A look at a socket's send queue again after this, while the dead console's bytes leave it.
constexpr auto kSendQueueLook = 1ms;
// Received slices thrown away at most when a socket is emptied: a line that never stops sending
// must not keep the emptying going.
constexpr int kMaxDropRounds = 64;

} // namespace

GuardianLine::GuardianLine(int fd, std::chrono::milliseconds latencyTimer)
    : m_fd(fd), m_socket(IsSocket(fd)), m_latencyTimer(latencyTimer),
      m_trace(kTraceBytes, [this](int lost) { return LossLine(lost); })
{
}

void GuardianLine::TraceTo(Clock::time_point origin)
{
    m_origin = origin;
    m_bursts.emplace([this](const std::string& line) { m_trace.Keep(line); });
}

void GuardianLine::Note(std::string_view text)
{
    if (!m_bursts)
        return;
    m_bursts->Finish();
    m_trace.Keep(TraceFormat::NoteLine(std::chrono::nanoseconds(Clock::now() - m_origin).count(), text));
}

std::string GuardianLine::TakeTrace()
{
    if (!m_bursts)
        return {};
    m_bursts->Finish();
    std::string lines = m_trace.TakeAll();
    // Nothing is taken from the kept lines before the end: a count of lines lost that found no
    // room behind them comes once they are gone.
    lines += m_trace.TakeAll();
    return lines;
}

bool GuardianLine::CleanLine(char axis, Cleaning cleaning)
{
    // What the dead console wrote and the driver has not yet sent goes nowhere.
    if (!m_lost)
        DropUnsent(Clock::now() + QuietLine::kBeforeStopLimit);
    // Before the first stop a short quiet is enough: the letter ends whatever the controller
    // holds, whichever acknowledgement it is answered with, and the quiet after it is measured on
    // that acknowledgement. After a failed exchange the line has shown itself out of step, and is
    // let pass as long as the console lets it.
    const std::chrono::milliseconds owed = LateAnswers();
    DiscardUntilQuiet(cleaning == Cleaning::BeforeStop ? owed : std::max(owed, KorvoLine::kLateAnswerQuiet));
    const bool selected = SendCommand(std::string_view(&axis, 1));
    DiscardUntilQuiet(LateAnswers());
    return selected;
}

// An answer owed comes at most about as late as the slowest acknowledgement the line has given:
// twice that, and a direct line's quiet on top, is a line with nothing left on its way.
std::chrono::milliseconds GuardianLine::LateAnswers() const
{
    return std::chrono::ceil<std::chrono::milliseconds>(2 * m_slowestAck) + QuietLine::kDirectQuiet;
}

void GuardianLine::DiscardUntilQuiet(std::chrono::milliseconds lateAnswers)
{
    const QuietLine::Window window = QuietLine::ForStop(m_latencyTimer, lateAnswers);
    const Clock::time_point limit = Clock::now() + window.limit;
    for (;;) {
        const Clock::time_point quietUntil = std::min(Clock::now() + window.quiet, limit);
        const size_t before = m_input.size();
        ReadAvailable(quietUntil);
        if (m_lost || m_input.size() == before || Clock::now() >= limit)
            break;
    }
    m_input.clear();
    if (!m_lost)
        DropReceived();
}

void GuardianLine::DropUnsent(Clock::time_point deadline)
{
    if (!m_socket) {
        ::tcflush(m_fd, TCOFLUSH);
        return;
    }
    int queued = 0;
    while (::ioctl(m_fd, SIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(kSendQueueLook);
}

void GuardianLine::DropReceived()
{
    if (!m_socket) {
        ::tcflush(m_fd, TCIFLUSH);
        return;
    }
    char chunk[4096];
    for (int round = 0; round < kMaxDropRounds; ++round) {
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        // The end of the stream, or an error: the server is gone.
        m_lost = !(n < 0 && errno == EAGAIN);
        return;
    }
}

bool GuardianLine::SendCommand(std::string_view command)
{
    const Clock::time_point deadline = Clock::now() + KorvoLine::kCommandWindow;
    for (const char character : command) {
        if (!Write(character, deadline))
            return false;
        const Clock::time_point written = Clock::now();
        while (m_input.size() < 2 && !m_lost && Clock::now() < deadline)
            ReadAvailable(deadline);
        if (m_input.size() < 2)
            return false;
        m_slowestAck = std::max(m_slowestAck, Clock::now() - written);
        // Anything behind the two acknowledgement bytes in the same read is dropped, as the
        // console drops it.
        const bool acknowledged = StartsWithAcknowledgement(m_input);
        m_input.clear();
        if (!acknowledged)
            return false;
    }
    return Write(KorvoLine::kCarriageReturn, deadline);
}

std::optional<std::string> GuardianLine::ReceiveReply(size_t queryLength)
{
    const Clock::time_point deadline = Clock::now() + KorvoLine::kReplyWindow;
    size_t lateAcknowledgements = 0;
    for (;;) {
        // An acknowledgement that came late lets the one before it pass for its character's; the
        // query's own then come after its carriage return, ahead of the reply.
        while (lateAcknowledgements < queryLength && StartsWithAcknowledgement(m_input)) {
            m_input.erase(0, 2);
            ++lateAcknowledgements;
        }
        const bool acknowledgementUnderway =
            lateAcknowledgements < queryLength && m_input.size() == 1 && m_input[0] == KorvoLine::kAckFirst;
        if (!m_input.empty() && m_input.back() == KorvoLine::kCarriageReturn && !acknowledgementUnderway)
            return std::exchange(m_input, {});
        if (m_lost || Clock::now() >= deadline) {
            m_input.clear();
            return std::nullopt;
        }
        ReadAvailable(deadline);
    }
}

std::optional<unsigned char> GuardianLine::QueryStatus(char axis)
{
    const std::string query{KorvoLine::kStatusQueryLead, axis};
    if (!SendCommand(query))
        return std::nullopt;
    const std::optional<std::string> reply = ReceiveReply(query.size());
    if (!reply || reply->size() != 2)
        return std::nullopt;
    const char status = reply->front();
    if (status == KorvoLine::kAckFirst || status == KorvoLine::kCarriageReturn)
        return std::nullopt;
    return static_cast<unsigned char>(status);
}

std::optional<int> GuardianLine::ReadPosition(char axis)
{
    const std::string query{KorvoLine::kPositionQueryLead, axis};
    if (!SendCommand(query))
        return std::nullopt;
    const std::optional<std::string> reply = ReceiveReply(query.size());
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
    // A timeout and an interrupted poll both return without bytes; SendCommand and ReceiveReply
    // check the clock themselves and call again.
    if (ready <= 0)
        return;
    // The descriptor is not open, so there is nothing to read from; a hang-up is reported by the
    // read below instead.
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

std::string GuardianLine::LossLine(int lost) const
{
    return TraceFormat::NoteLine(std::chrono::nanoseconds(Clock::now() - m_origin).count(),
                                 "the guardian kept no more of its trace: " + KeptLines::LinesLost(lost));
}
