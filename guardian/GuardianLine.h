#pragma once

#include "plain/KeptLines.h"
#include "plain/TraceFormat.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The controller's line as the guardian speaks on it: the console's lock-step dialogue over a
// raw, non-blocking descriptor of the tty, or of the connection to a serial server. Every byte is kept for the
// console's trace, in memory only: the trace is written once the stop is over, so that a trace nobody reads cannot hold
// the stop up. Nothing here waits beyond the deadline it is given.
class GuardianLine
{
public:
    using Clock = std::chrono::steady_clock;

    // How much later than on a direct line an answer may come (the latency timer of the USB
    // adapter the line runs through, a serial server's allowance for the network), 0 for a
    // direct line: the waits for a quiet line grow with it.
    explicit GuardianLine(int fd, std::chrono::milliseconds latencyTimer = {});
    GuardianLine(const GuardianLine&) = delete;
    GuardianLine& operator=(const GuardianLine&) = delete;

    // Every byte from now on is kept for the trace, stamped from this origin.
    void TraceTo(Clock::time_point origin);
    // A line of its own in the trace, after the bytes so far.
    void Note(std::string_view text);
    // The trace's lines kept so far, with a note of those lost when there were too many; none
    // are kept afterwards.
    std::string TakeTrace();

    enum class Cleaning { BeforeStop, AfterFailure };
    // The line brought to a state in which the next command is taken as sent, the console's way
    // after a failed exchange: what the driver still holds to send thrown away, the answers still
    // on their way let pass until the line has been quiet as long as its acknowledgements have
    // been late, then the axis letter, which behind the start of a command left unfinished makes
    // an unknown command or a query and never a move, acknowledged and closed, and its answers
    // let pass too. False when the letter did not go through.
    bool CleanLine(char axis, Cleaning cleaning);

    // A command the console's way: each character, then its acknowledgement ('>' CR) before the
    // next, all within the command window; then the carriage return. False as soon as a
    // character is not acknowledged: the rest is not sent.
    bool SendCommand(std::string_view command);

    // The status byte of an axis, or nothing when the exchange failed or what came back was not
    // a status: one byte, neither '>' nor CR, and its CR.
    std::optional<unsigned char> QueryStatus(char axis);
    // The position counter of an axis, or nothing (no reply, or none that holds a position).
    std::optional<int> ReadPosition(char axis);

    // The device went away (hung up, an adapter pulled out): nothing more can be said on it.
    bool IsLost() const { return m_lost; }
    // The latest acknowledgement the line has given so far.
    Clock::duration SlowestAcknowledgement() const { return m_slowestAck; }

private:
    // Lets the answers on their way arrive until the line has been quiet for the window (or its
    // limit has passed), then throws them and whatever else the driver has received away.
    void DiscardUntilQuiet(std::chrono::milliseconds lateAnswers);
    std::chrono::milliseconds LateAnswers() const;
    // The bytes up to and including a CR, within the reply window, behind the acknowledgements
    // of a query's characters that came late.
    std::optional<std::string> ReceiveReply(size_t queryLength);
    bool Write(char byte, Clock::time_point deadline);
    // Reads what has arrived into m_input; waits for it until the deadline when nothing has.
    void ReadAvailable(Clock::time_point deadline);
    // What the driver holds to send, or has received and not yet read, thrown away; a socket's
    // received bytes are read to that end, and what it holds to send cannot be taken back: it is
    // let go out, within the deadline.
    void DropUnsent(Clock::time_point deadline);
    void DropReceived();
    void Trace(TraceFormat::Direction direction, std::string_view bytes);
    std::string LossLine(int lost) const;

    const int m_fd;
    const bool m_socket;
    const std::chrono::milliseconds m_latencyTimer;
    bool m_lost = false;
    std::string m_input; // received and not yet taken
    Clock::duration m_slowestAck{0};
    Clock::time_point m_origin;
    std::optional<TraceFormat::Bursts> m_bursts;
    KeptLines m_trace;
};
