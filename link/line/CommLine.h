#pragma once

#include "link/neighbours/OpenDiagnosis.h"
#include "link/portmap/PortMap.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

// The state of the line as the port control sees it.
enum class CommLineState {
    Closed,
    Open,
    Lost, // a device error (an adapter pulled out, the far end of a pseudo-terminal closed)
          // closed the port; it stays closed until the next opening
};

// The line as the console drives it: the properties of the serial component its opening and
// transport use, the wait for bytes between two looks at the clock, and everything that guards
// the line (its guardian, the dead-man's lease, the watch for a loss while the console is idle,
// what the device behind it is). The serial port control is the line of a running console,
// whatever device it opens; a test of the console's own logic hands it another that answers like
// the controller without a device.
class CCommLine
{
public:
    virtual ~CCommLine() = default;

    // PortOpen: TRUE while the port is open. Writing TRUE opens port CommPort with Settings;
    // writing FALSE closes it (harmless when closed).
    virtual bool GetPortOpen() const = 0;
    virtual CommOpenResult SetPortOpen(bool open) = 0;

    // CommPort: the port number used by the next opening.
    virtual void SetCommPort(short port) = 0;
    virtual short GetCommPort() const = 0;

    // Settings, "baud,parity,data bits,stop bits" as in "9600,N,8,1". Returns false, and keeps
    // the settings it had, for a text it cannot read.
    virtual bool SetSettings(const QString& settings) = 0;

    // InputLen 0: a read of Input returns every waiting byte; n > 0: at most n bytes.
    virtual void SetInputLen(short length) = 0;
    // EOFEnable FALSE and InputMode 1: received bytes get no end-of-file treatment, and reads
    // yield them unaltered.
    virtual void SetEOFEnable(bool enable) = 0;
    virtual void SetInputMode(long mode) = 0;

    // InBufferCount: received bytes not yet read, at most 32767. Writing 0 empties the receive
    // buffer; false when the port is closed.
    virtual short GetInBufferCount() = 0;
    virtual bool SetInBufferCount(short count) = 0;

    // Input: the waiting bytes in arrival order, removed from the buffer; never blocks.
    virtual QByteArray GetInput() = 0;

    // Output: writes the bytes and pushes them to the line before returning. False when the port
    // is closed or the write fails.
    virtual bool SetOutput(const QByteArray& bytes) = 0;

    // Waits at most the time-out for more bytes to arrive; true as soon as some did. False on a
    // time-out, a closed port or a device error.
    virtual bool WaitForInput(std::chrono::milliseconds timeout) = 0;

    // Lets the answers still on their way arrive until the line has been quiet for a moment,
    // then throws them away with everything else received: they belong to no exchange of ours.
    virtual void DiscardUntilQuiet() = 0;
    // The same, with the line quiet for at least this long: after a failed exchange, answers may
    // come as late as the controller was slow.
    virtual void DiscardUntilQuiet(std::chrono::milliseconds quiet) = 0;

    virtual CommLineState GetLineState() const = 0;
    // Why the line was last lost.
    virtual QString GetLineLostReason() const = 0;

    // Which device each port number stands for, and where that came from.
    virtual const PortMap& GetPortMap() const = 0;
    // The device of the port last opened or tried; empty for a line with no device of the
    // system behind it.
    virtual QString GetDevice() const = 0;
    // What the device behind the open line is, in a few words for the operator ("FTDI, latency
    // 1 ms"); empty when there is nothing worth saying, and while the port is closed.
    virtual QString DescribeDevice() const = 0;
    // Whether the device of a lost line is a name of the system's that comes back when the
    // device does (an adapter plugged in again), and can be watched for; a serial server's
    // connection is not: it is made again by opening the port again.
    virtual bool DeviceMayReturn() const = 0;

    // Called once when the line is found lost from the event loop, after the port has been let
    // go; a loss found by an operation shows in that operation's result.
    virtual void SetIdleLossHandler(std::function<void()> handler) = 0;

    // The axes addressed on the open line, which its guardian polls after a stop.
    virtual void GuardAxis(char letter) = 0;
    // Held while a move the console started may run: should the console stop answering
    // meanwhile, the line's guardian stops the axes. Kept across the port's closing and opening.
    virtual void HoldMotionLease(bool held) = 0;
    // Why the open line has no guardian: empty when it has one, or needs none.
    virtual QString GetGuardianProblem() const = 0;
    // Called from the event loop when the line's guardian ended on its own or stopped answering
    // and was started again, or could not be.
    virtual void WhenGuardianChanged(std::function<void()> changed) = 0;
    // What the operator is to be told once: a guardian that stopped answering was replaced. Empty
    // when nothing is to be told; taking it empties it.
    virtual QString TakeGuardianReplaced() = 0;
};
