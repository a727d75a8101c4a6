#pragma once

#include "framework/WholeSecondClock.h"
#include "link/line/CommLine.h"
#include "sim/KorvoModel.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <string>

// The simulated controller at the end of a line that is no line: each byte the console writes
// goes straight to the controller's model, and the answer waits to be read at once. Time is the
// monotonic clock's, moved on by every wait for input: with the answers all in at once, nothing
// can end such a wait early, so it ends at once, its time-out passed. The console's transport
// reads Clock(), whose seconds follow that time, and a silent controller's windows cost nothing.
// The controller is behind port 1; opening any other port fails as for a device not there.
class FakeLine : public CCommLine
{
public:
    explicit FakeLine(const SimModelConfig& config = {});

    // The controller as it stands at this moment.
    KorvoModel& Controller();
    // Behind which port the controller is; none for 0.
    void SetControllerPort(short port) { m_controllerPort = port; }
    static QString DeviceOf(short port);
    // A silent controller takes every byte and answers none.
    void SetSilent(bool silent) { m_silent = silent; }

    // What the console has written since the start or the last ClearSent().
    const QByteArray& Sent() const { return m_sent; }
    void ClearSent() { m_sent.clear(); }

    const CWholeSecondClock& Clock() const { return m_clock; }

    // What the console asked of the line's guard: the axes it addressed, and whether it holds the
    // motion lease now. The line needs no guardian: the controller is no machine.
    const std::string& GuardedAxes() const { return m_guardedAxes; }
    bool LeaseHeld() const { return m_leaseHeld; }

    bool GetPortOpen() const override { return m_open; }
    CommOpenResult SetPortOpen(bool open) override;
    void SetCommPort(short port) override { m_port = port; }
    short GetCommPort() const override { return m_port; }
    bool SetSettings(const QString&) override { return true; }
    void SetInputLen(short) override {}
    void SetEOFEnable(bool) override {}
    void SetInputMode(long) override {}
    short GetInBufferCount() override { return short(m_input.size()); }
    bool SetInBufferCount(short count) override;
    QByteArray GetInput() override;
    bool SetOutput(const QByteArray& bytes) override;
    bool WaitForInput(std::chrono::milliseconds timeout) override;
    void DiscardUntilQuiet() override { m_input.clear(); }
    void DiscardUntilQuiet(std::chrono::milliseconds) override { m_input.clear(); }
    CommLineState GetLineState() const override { return m_open ? CommLineState::Open : CommLineState::Closed; }
    QString GetLineLostReason() const override { return {}; }
    const PortMap& GetPortMap() const override { return m_ports; }
    QString GetDevice() const override { return {}; }
    QString DescribeDevice() const override { return {}; }
    bool DeviceMayReturn() const override { return false; }
    void SetIdleLossHandler(std::function<void()>) override {}
    void GuardAxis(char letter) override;
    void HoldMotionLease(bool held) override { m_leaseHeld = held; }
    QString GetGuardianProblem() const override { return {}; }
    void WhenGuardianChanged(std::function<void()>) override {}
    QString TakeGuardianReplaced() override { return {}; }

private:
    class LineClock : public CWholeSecondClock
    {
    public:
        explicit LineClock(const FakeLine& line) : m_line(line) {}
        std::chrono::seconds Now() const override;
        std::chrono::milliseconds UntilReading(std::chrono::seconds reading) const override;

    private:
        const FakeLine& m_line;
    };

    std::chrono::microseconds Now() const;

    KorvoModel m_model;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::microseconds m_waitedOut{0};
    LineClock m_clock{*this};
    short m_port = 1;
    short m_controllerPort = 1;
    bool m_open = false;
    bool m_silent = false;
    QByteArray m_input;
    QByteArray m_sent;
    PortMap m_ports;
    std::string m_guardedAxes;
    bool m_leaseHeld = false;
};
