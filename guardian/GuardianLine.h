#pragma once

#include "link/QuietLine.h"
#include "link/TraceFormat.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The controller's line as the guardian speaks on it: the console's lock-step dialogue over a
// raw, non-blocking descriptor of the tty, every byte also written to the console's trace when it
// has one. Nothing here waits beyond the deadline it is given.
class GuardianLine
{
public:
    using Clock = std::chrono::steady_clock;

    // The latency timer of the USB adapter the line runs through, 0 for a direct line: the waits
    // for a quiet line grow with it.
    explicit GuardianLine(int fd, std::chrono::milliseconds latencyTimer = {})
        : m_fd(fd), m_quiet(QuietLine::ForStop(latencyTimer))
    {
    }
    GuardianLine(const GuardianLine&) = delete;
    GuardianLine& operator=(const GuardianLine&) = delete;
    ~GuardianLine();

    // Every byte from now on goes to this trace file too, stamped from this origin.
    void TraceTo(int traceFd, Clock::time_point origin);
    // A line of its own in the trace, after the bytes so far.
    void Note(std::string_view text);

    // Throws away what the driver still holds to send, lets the answers still on their way
    // arrive until the line has been quiet for a moment (or the limit has passed), then throws
    // them and whatever else the driver has received away.
    void Settle();

    // A command the console's way: each character, then its acknowledgement ('>' CR) before the
    // next, all within the command window; then the carriage return. False as soon as a
    // character is not acknowledged: the rest is not sent.
    bool SendCommand(std::string_view command);
    // The bytes up to and including a CR, within the reply window.
    std::optional<std::string> ReceiveReply();

    // The status byte of an axis, or nothing when the exchange failed.
    std::optional<unsigned char> QueryStatus(char axis);
    // The position counter of an axis, or nothing (no reply, or none that holds a position).
    std::optional<int> ReadPosition(char axis);

    // The device went away (hung up, an adapter pulled out): nothing more can be said on it.
    bool IsLost() const { return m_lost; }

private:
    bool Write(char byte, Clock::time_point deadline);
    // Reads what has arrived into m_input; waits for it until the deadline when nothing has.
    void ReadAvailable(Clock::time_point deadline);
    void Trace(TraceFormat::Direction direction, std::string_view bytes);
    void WriteToTrace(const std::string& text);

    const int m_fd;
    const QuietLine::Window m_quiet;
    bool m_lost = false;
    std::string m_input; // received and not yet taken
    int m_traceFd = -1;
    Clock::time_point m_origin;
    std::optional<TraceFormat::Bursts> m_bursts;
};
