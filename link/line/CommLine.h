#pragma once

#include "link/neighbours/OpenDiagnosis.h"

#include <QByteArray>
#include <QString>

#include <chrono>

// The state of the line as the port control sees it.
enum class CommLineState {
    Closed,
    Open,
    Lost, // a device error (an adapter pulled out, the far end of a pseudo-terminal closed)
          // closed the port; it stays closed until the next opening
};

// The line as the console's opening and transport drive it: the properties of the serial
// component they use, and the wait for bytes between two looks at the clock. The serial port
// control is the line of a running console; a test of the console's own logic hands it another
// that answers like the controller without a device.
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
};
