#pragma once

#include "link/LineGuardian.h"
#include "link/LinkTrace.h"
#include "link/LockFile.h"
#include "link/MotionLease.h"
#include "link/OpenDiagnosis.h"
#include "link/PortMap.h"
#include "link/SerialAdapter.h"
#include "link/SerialDevice.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// The state of the line as the port control sees it.
enum class CommLineState {
    Closed,
    Open,
    Lost,  // a device error (an adapter pulled out, the far end of a pseudo-terminal closed)
           // closed the port; it stays closed until the next opening
};

// The serial port control: the properties the console drives, on the device's descriptor. The
// port is held against every other program by its lock file, its flock and its exclusive mode.
// Reception is polled; nothing here emits signals to the console. A device error during a read
// or a write closes the port and turns into a failed or empty operation, never a crash.
class CMSComm
{
public:
    CMSComm();
    ~CMSComm();
    CMSComm(const CMSComm&) = delete;
    CMSComm& operator=(const CMSComm&) = delete;

    void SetPortMap(const PortMap& ports) { m_ports = ports; }
    // Every byte the control writes or takes in is recorded there too; none by default. The
    // trace must outlive the control's use of it.
    void SetTrace(LinkTrace* trace) { m_trace = trace; }
    const PortMap& GetPortMap() const { return m_ports; }
    // The guardian program started beside every real line the control opens (not the simulated
    // controller's, which ends with the process); none by default.
    void SetGuardianProgram(const QString& program) { m_guardianProgram = program; }
    // The axes addressed on the open line, which its guardian polls after a stop.
    void GuardAxis(char letter);
    const CLineGuardian& Guardian() const { return m_guardian; }
    // Where the system's facts of its devices are read: /sys, unless a test gives a tree of its
    // own. How the driver's serial settings are asked: ioctl(2), unless a test stands in for a
    // driver.
    void SetSysfsRoot(const QString& root) { m_sysfsRoot = root; }
    void UseSerialInfoCall(CSerialDevice::SerialInfoCall call) { m_device.UseSerialInfoCall(call); }
    // Held while a move the console started may run: the guardian is then kept told, from this
    // thread's event loop and from inside every wait on the line, that the console answers, and
    // stops the axes should it stop answering. Kept across the port's closing and opening: it is
    // the console's, and every new guardian is told.
    void HoldMotionLease(bool held) { m_lease.Hold(held); }
    // Why the open line has no guardian: empty when it has one, or needs none.
    QString GetGuardianProblem() const { return m_guardianProblem; }
    // Called on the user-interface thread when the line's guardian ended on its own and was
    // started again, or could not be.
    void WhenGuardianChanged(std::function<void()> changed) { m_guardianChanged = std::move(changed); }

    // PortOpen: TRUE while the port is open. Writing TRUE opens port CommPort with Settings;
    // writing FALSE closes it (harmless when closed).
    bool GetPortOpen() const;
    CommOpenResult SetPortOpen(bool open);

    // CommPort: the port number used by the next opening.
    void SetCommPort(short port) { m_commPort = port; }
    short GetCommPort() const { return m_commPort; }

    // Settings, "baud,parity,data bits,stop bits" as in "9600,N,8,1". Returns false, and keeps
    // the settings it had, for a text it cannot read.
    bool SetSettings(const QString& settings);
    QString GetSettings() const { return m_settings; }

    // InputLen 0: a read of Input returns every waiting byte; n > 0: at most n bytes.
    void SetInputLen(short length) { m_inputLen = length; }
    // EOFEnable FALSE and InputMode 1, the only modes there are here: received bytes get no
    // end-of-file treatment, and reads yield them unaltered. The console sets them as the serial
    // component it stands in for was set; nothing reads them back.
    void SetEOFEnable(bool) {}
    void SetInputMode(long) {}

    // InBufferCount: received bytes not yet read, at most 32767. Writing 0 empties the receive
    // buffer, including what the driver holds; false when the port is closed.
    short GetInBufferCount();
    bool SetInBufferCount(short count);

    // Input: the waiting bytes in arrival order, removed from the buffer; never blocks.
    QByteArray GetInput();

    // Output: writes the bytes and pushes them to the line before returning. False when the port
    // is closed or the write fails; a device error also closes the port.
    bool SetOutput(const QByteArray& bytes);

    // Waits at most the time-out for more bytes to arrive; true as soon as some did. False on a
    // time-out, a closed port or a device error.
    bool WaitForInput(std::chrono::milliseconds timeout);

    // Lets the answers still on their way arrive until the line has been quiet for a moment,
    // then throws them away with everything else received: they belong to no exchange of ours.
    // The controller answers within a few byte times, which an adapter's latency timer
    // lengthens; a line that never falls quiet is left after a limit.
    void DiscardUntilQuiet();
    // The same, with the line quiet for at least this long: after a failed exchange, answers may
    // come as late as the controller was slow.
    void DiscardUntilQuiet(std::chrono::milliseconds quiet);

    CommLineState GetLineState() const { return m_lineState; }
    // Called once when the line is found lost from the event loop (by the watch kept while the
    // console waits there, or at the end of its guardian), after the port has been let go; a
    // loss found by an operation shows in that operation's result.
    void SetIdleLossHandler(std::function<void()> handler) { m_idleLossHandler = std::move(handler); }
    // The device of the port last opened or tried, and why the line was last lost.
    QString GetDevice() const { return m_devicePath; }
    QString GetLineLostReason() const { return m_lineLostReason; }
    // The adapter behind the open line, as the system showed it just after low latency was asked
    // for; nothing while the port is closed.
    const SerialAdapter& GetAdapter() const { return m_adapter; }

private:
    void LoseLine(const QString& reason);
    void LoseLineWhileIdle();
    CommOpenResult Open();
    void Close();
    void GuardLine();
    void GuardianEnded(const QString& how);
    void WatchWhileIdle();
    bool LineUsable() const { return m_lineState == CommLineState::Open; }
    void TakeInPending();
    void ReadReported(short revents);
    void Trace(LinkTrace::Direction direction, const QByteArray& bytes);
    void Take(const QByteArray& bytes);

    PortMap m_ports;
    LinkTrace* m_trace = nullptr;
    CLockFile m_lockFile;
    CSerialDevice m_device;
    // Reads the line while the console waits in the event loop: what arrives meanwhile is taken,
    // and a line hung up is noticed there, not at the next exchange.
    std::unique_ptr<QSocketNotifier> m_idleWatch;
    std::function<void()> m_idleLossHandler;
    // Received bytes taken from the driver and not yet read.
    QByteArray m_taken;
    short m_commPort = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    short m_inputLen = 0;
    CommLineState m_lineState = CommLineState::Closed;
    QString m_devicePath;
    QString m_lineLostReason;
    QString m_sysfsRoot = kSystemSysfs;
    SerialAdapter m_adapter;
    QString m_guardianProgram;
    bool m_guardianMissed = false;
    QString m_guardianProblem;
    int m_guardianQuickEnds = 0;
    std::function<void()> m_guardianChanged;
    std::string m_guardedAxes;

    // Last, so that they go first: a line still open then was not closed in order, and the
    // guardian stops its axes.
    CLineGuardian m_guardian;
    CMotionLease m_lease;
};
