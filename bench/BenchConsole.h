#pragma once

#include "console/KorvoRS232CControlDlg.h"
#include "sim/SimEndpoint.h"
#include "tests/motion/LineReading.h"

#include <QString>

#include <functional>
#include <memory>

// The console, offscreen, on port 1 mapped to a simulated controller paced like a 9600-baud line,
// driven the way the operator drives it: mouse on the jog buttons through the window, clicks,
// typing, list choices.
class BenchConsole
{
public:
    BenchConsole();
    ~BenchConsole();
    BenchConsole(const BenchConsole&) = delete;
    BenchConsole& operator=(const BenchConsole&) = delete;

    // Starts the controller, then initialises the console on it and shows it. Port 1 is the
    // controller's pseudo-terminal, or with a link given a symbolic link there that leads to it,
    // as a /dev/serial/by-id/ name leads to an adapter.
    bool Start(QString* error, const QString& link = {});

    CKorvoRS232CControlDlg& Console() { return *m_console; }
    SimEndpoint& Sim() { return m_sim; }

    // The line trace's time of a moment of the monotonic clock. The trace counts from a moment
    // taken inside the endpoint's start, before its thread starts; the bench takes the end of the
    // start instead, so a moment maps no earlier than it should and a latency measured from it
    // is never understated. The error is below StartSpanNs().
    qint64 TraceNs(qint64 wallNs) const { return wallNs - m_traceZeroNs; }
    qint64 StartSpanNs() const { return m_startSpanNs; }

    LineReading Line();
    void ClearLine();

    void Click(int id);
    void Type(int id, const QString& text);
    void Choose(int listId, int index);
    void Press(int id);
    void Release(int id);

    // Handles events until done() holds; false if it still does not after the patience.
    static bool Settle(const std::function<bool()>& done, int patienceMs = 30'000);

private:
    SimEndpoint m_sim;
    std::unique_ptr<CKorvoRS232CControlDlg> m_console;
    qint64 m_traceZeroNs = 0;
    qint64 m_startSpanNs = 0;
};
