#pragma once

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

// The guardian of an open line: korvo-guardian, started in a session of its own with a duplicate
// of the line's descriptor (a tty's holds its flock, a serial server's is the connection), so
// that it shares the console's hold of the device and needs no opening of its own. While the
// console lives it sends nothing; told to leave, it ends without a byte; should the console end
// without telling it, however that came about, it stops the axes and releases the port
// (plain/GuardianProtocol.h).
class CLineGuardian
{
public:
    struct Line {
        int lineFd = -1; // the line's descriptor; a tty's holds the device's flock
        QString device;
        QString lockFile; // empty when the console holds none
        int traceFd = -1; // the console's trace file, -1 when the line is not traced
        std::chrono::steady_clock::time_point traceOrigin;
        // How much later than on a direct line an answer may come: a USB adapter's latency
        // timer, a serial server's allowance for the network; 0 for a direct line.
        std::chrono::milliseconds latencyTimer{0};
        pid_t console = 0; // the process whose end the guardian awaits before its stop; 0: this one
    };

    CLineGuardian() = default;
    // A line still guarded when this goes was not closed in order: the guardian stops its axes.
    ~CLineGuardian();
    CLineGuardian(const CLineGuardian&) = delete;
    CLineGuardian& operator=(const CLineGuardian&) = delete;

    // Starts the program for the line, after dismissing a guardian still running. An empty text
    // when it runs, otherwise why it does not.
    QString Start(const QString& program, const Line& line);
    // The console addresses this axis: after a stop the guardian polls it until it stands.
    void GuardAxis(char letter);
    // The dead-man's lease (plain/GuardianProtocol.h): renewed while a move may run, ended when
    // none can any more.
    void RenewLease();
    void EndLease();
    // The console closes the line in order, having stopped the axes itself: the guardian ends
    // without a byte on the line.
    void Dismiss();

    // A guardian that ends while the console lives (killed, crashed) is reaped, then reported
    // here, on the thread of the event loop, with how it ended.
    void WhenEnded(std::function<void(const QString& how)> ended) { m_ended = std::move(ended); }
    // A guardian that leaves a question unanswered for the lease time (plain/GuardianProtocol.h)
    // is ended, reaped, then reported here, from the renewal or the question that found it out:
    // from the event loop, or from inside a wait on the line.
    void WhenStoppedAnswering(std::function<void(const QString& how)> stopped)
    {
        m_stoppedAnswering = std::move(stopped);
    }

    bool IsRunning() const { return m_socket >= 0; }
    pid_t Pid() const { return m_pid; }
    // When the running guardian was started.
    std::chrono::steady_clock::time_point StartedAt() const { return m_startedAt; }

private:
    void Tell(char byte);
    // Asks what the guardian answers, once it has answered what it was asked before in time;
    // a guardian that has not is ended and reported instead.
    void Ask(char question);
    void TakeAnswers();
    bool AnswersInTime();
    void EndStoppedGuardian();
    void Release();
    void WatchForEnd();
    void EndedOnItsOwn();
    // Waits a moment for the guardian's end; how it ended, or an empty text when it did not.
    QString Reap();

    int m_socket = -1; // the console's end of the socket pair; the guardian holds the other
    pid_t m_pid = -1;
    std::chrono::steady_clock::time_point m_startedAt;
    // Readable when the guardian answers, and when its end has closed.
    std::unique_ptr<QSocketNotifier> m_endWatch;
    bool m_reportingEnd = false;
    std::function<void(const QString&)> m_ended;
    std::function<void(const QString&)> m_stoppedAnswering;

    // When each question still unanswered was asked, the oldest first: the guardian answers them
    // in order.
    std::deque<std::chrono::steady_clock::time_point> m_unanswered;
    // The last renewal, for a lease that the console itself kept: a console silent for the lease
    // time may be being ended by its guardian, which is then not to be ended in turn.
    std::chrono::steady_clock::time_point m_lastRenewal;
    bool m_leaseHeld = false;
    // Asks while nothing may move.
    std::unique_ptr<QTimer> m_questions;
};
