#pragma once

#include "tests/console/ConsoleDriver.h"
#include "tests/console/FakeLine.h"

#include <QString>

// The real console, offscreen, on a fake line to the simulated controller: no pseudo-terminal, no
// thread, nothing shared with another suite. For the tests of the console's own logic, which the
// line under it does not decide.
class FakeLineHarness : public ConsoleDriver
{
public:
    FakeLineHarness() = default;
    ~FakeLineHarness();

    // Initialises the console on the line and shows it (Create); Start then waits until the
    // console is on the screen with its opening refresh done.
    bool Create();
    bool Start();

    // The line the console drives; its serial port control, Console().Comm(), stays closed.
    FakeLine& Line() { return m_line; }
    KorvoModel& Controller() { return m_line.Controller(); }

    // What the console has sent since the start or the last ClearLine(), as text ("X\r%X\r").
    QString Sent() const { return QString::fromLatin1(m_line.Sent()); }
    void ClearLine() { m_line.ClearSent(); }

private:
    FakeLine m_line;
};
