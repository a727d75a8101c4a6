#pragma once

#include "tests/console/ConsoleDriver.h"

#include "sim/SimEndpoint.h"

class TcpRelay;

#include <QString>

#include <functional>

// The real console, offscreen, on port 1 mapped to a simulated controller on a pseudo-terminal:
// the whole way down to the line, for the tests of the line and of what the operator sees of it.
class ConsoleHarness : public ConsoleDriver
{
public:
    explicit ConsoleHarness(SimEndpointConfig config = FastLine());
    ~ConsoleHarness();

    // An unpaced line whose every byte is kept, for Sent() and the trace.
    static SimEndpointConfig FastLine();

    // Starts the controller, initialises the console on it and shows it (Create); Start then
    // waits until the console is on the screen with its opening refresh done. Port 1 can be
    // mapped elsewhere first with Ports(), the transport's clock replaced with UseClock() and a
    // guardian given with UseGuardian().
    bool Create();
    bool Start();
    PortMap& Ports() { return m_ports; }
    void UseClock(const CWholeSecondClock* clock) { m_clock = clock; }
    // The guardian program started beside every line the console opens; none unless given.
    void UseGuardian(const QString& program) { m_guardian = program; }
    // The console reads what the system tells of its devices from this tree instead of /sys.
    void UseSysfs(const QString& root) { m_sysfsRoot = root; }
    // The console asks this stand-in for a driver about the line's serial settings.
    void UseSerialInfoCall(CSerialDevice::SerialInfoCall call) { m_serialInfoCall = call; }
    // The console reads and keeps the axes' settings in this file; in none unless given.
    void UseAxisSettingsFile(const QString& path) { m_axisSettingsFile = path; }
    // Port 1 is mapped to a link at this path to the controller's line, as to an adapter's
    // by-id name: a controller started again on another pseudo-terminal is the same line.
    void UsePortLink(const QString& link) { m_portLink = link; }
    // Port 1 is mapped to this stand-in for a serial server, which relays to the controller's
    // line; it must outlive the console.
    void UseSerialServer(TcpRelay* server) { m_server = server; }
    // Called with the controller's line once it is up, before the console is made, to start what
    // stands between them (a real serial server) and map port 1 to it; false ends the start.
    void BeforeConsole(std::function<bool(const QString& line)> call) { m_beforeConsole = std::move(call); }

    SimEndpoint& Sim() { return m_sim; }

    // What the console has sent since the start or the last ClearLine(), as text ("X\r%X\r").
    QString Sent();
    void ClearLine();

private:
    SimEndpoint m_sim;
    PortMap m_ports;
    const CWholeSecondClock* m_clock = nullptr;
    QString m_guardian;
    QString m_sysfsRoot;
    CSerialDevice::SerialInfoCall m_serialInfoCall = nullptr;
    QString m_axisSettingsFile;
    QString m_portLink;
    TcpRelay* m_server = nullptr;
    std::function<bool(const QString& line)> m_beforeConsole;
};
