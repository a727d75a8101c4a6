#pragma once

#include "console/KorvoRS232CControlDlg.h"
#include "sim/SimEndpoint.h"
#include "sim/SimTrace.h"
#include "tests/console/ScaledSecondClock.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// The console's transport and command operations, reached from the tests through the console's
// line operations; they run on the calling (user-interface) thread exactly as the console's own
// handlers run them.
class TransportProbe
{
public:
    using Line = CKorvoRS232CControlDlg::LineOperations;

    static int SendCommand(CKorvoRS232CControlDlg& console, const QString& command)
    {
        return Line(console).SendCommand(command);
    }
    static int ReceiveReply(CKorvoRS232CControlDlg& console, QByteArray& reply)
    {
        return Line(console).ReceiveReply(reply);
    }
    static int QueryStatus(CKorvoRS232CControlDlg& console) { return Line(console).QueryStatus(); }
    static int ReadPosition(CKorvoRS232CControlDlg& console) { return Line(console).ReadPosition(); }
    static void SetPosition(CKorvoRS232CControlDlg& console, int position) { Line(console).SetPosition(position); }
    static QString AxisLetter(CKorvoRS232CControlDlg& console) { return Line(console).AxisLetter(); }

    static bool LinkOk(const CKorvoRS232CControlDlg& console) { return console.IsLinkOk(); }
    static QString StatusText(CKorvoRS232CControlDlg& console) { return Line(console).StatusText(); }
    static void SetStatusText(CKorvoRS232CControlDlg& console, const QString& text)
    {
        Line(console).SetStatusText(text);
    }
    static CMSComm& Comm(CKorvoRS232CControlDlg& console) { return Line(console).Comm(); }
};

// A clock that does not move, so no window ever closes: whatever ends an exchange on it, it is
// not the time. Should the console still be waiting after giveUp, the clock jumps far ahead, so
// that a test fails (GaveUp()) instead of hanging.
class StoppedClock : public CWholeSecondClock
{
public:
    explicit StoppedClock(std::chrono::milliseconds giveUp);
    std::chrono::seconds Now() const override;
    std::chrono::milliseconds UntilReading(std::chrono::seconds reading) const override;
    bool GaveUp() const { return m_gaveUp; }

private:
    std::chrono::steady_clock::time_point m_giveUpAt;
    mutable bool m_gaveUp = false;
};

// Bytes sent by the simulated controller on cue while the console is blocked in an exchange: each
// step waits until the controller has taken so many of the host's bytes (counted in the trace
// since it was last cleared), then for its delay, then sends its bytes behind whatever is on its
// way. With the controller's own answers suppressed by a fault, the steps stand in for them.
class LineScript
{
public:
    explicit LineScript(SimEndpoint& sim) : m_sim(sim) {}
    ~LineScript();
    LineScript(const LineScript&) = delete;
    LineScript& operator=(const LineScript&) = delete;

    void After(int hostBytes, const QByteArray& bytes, std::chrono::milliseconds delay = {});
    void Start();
    int StepsDone() const { return m_done; }

private:
    struct Step {
        int hostBytes;
        QByteArray bytes;
        std::chrono::milliseconds delay;
    };

    void Run();

    SimEndpoint& m_sim;
    std::vector<Step> m_steps;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_done{0};
};

// The line as a dialogue in order: host bytes as they are, each run of controller bytes in
// braces; CR written \r, other unprintable bytes \xNN. "X{>\r}\r" is one acknowledged character
// and its CR.
QString LineText(const SimTrace& trace);

// Controller bytes as the same escaped text.
QString Escaped(const QByteArray& bytes);

// The status texts the operator reads, written out here rather than taken from the console.
namespace ShownText {
inline const QString kMoving = QStringLiteral("On moving");
inline const QString kAxisUnavailable = QStringLiteral("The axis cannot be selected.");
inline const QString kCwLimit = QStringLiteral("CW limit detection");
inline const QString kCcwLimit = QStringLiteral("CCW limit detection");
inline const QString kOrigin = QStringLiteral("Origin position");
inline const QString kStopped = QStringLiteral("Stop");
inline const QString kTransmissionError = QStringLiteral("Commport character string transmission error");
inline const QString kReceivingError = QStringLiteral("Commport character string receiving error");
} // namespace ShownText
