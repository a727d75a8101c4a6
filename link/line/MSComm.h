#pragma once

#include "link/guardianclient/LineGuardian.h"
#include "link/guardianclient/MotionLease.h"
#include "link/line/CommLine.h"
#include "link/line/LineDevice.h"
#include "link/line/TcpDevice.h"
#include "link/line/TtyDevice.h"
#include "link/neighbours/LockFile.h"
#include "link/neighbours/OpenDiagnosis.h"
#include "link/portmap/PortMap.h"
#include "link/trace/LinkTrace.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class QSocketNotifier;
class QTimer;

// The serial port control: the properties the console drives, on the descriptor of the device
// the port is mapped to: a serial device, held against every other program by its lock file, its
// flock and its exclusive mode, or a serial server's raw TCP port ("tcp:HOST:PORT"). Reception is
// polled; nothing here emits signals to the console. A device error during a read or a write
// closes the port and turns into a failed or empty operation, never a crash.
class CMSComm : public CCommLine
{
public:
    CMSComm();
    ~CMSComm() override;
    CMSComm(const CMSComm&) = delete;
    CMSComm& operator=(const CMSComm&) = delete;

    void SetPortMap(const PortMap& ports) { m_ports = ports; }
    const PortMap& GetPortMap() const override { return m_ports; }
    // Every byte the control writes or takes in is recorded there too; none by default. The
    // trace must outlive the control's use of it.
    void SetTrace(LinkTrace* trace) { m_trace = trace; }
    // The guardian program started beside every real line the control opens (not the simulated
    // controller's, which ends with the process); none by default.
    void SetGuardianProgram(const QString& program) { m_guardianProgram = program; }
    void GuardAxis(char letter) override;
    const CLineGuardian& Guardian() const { return m_guardian; }
    // Where the system's facts of its devices are read: /sys, unless a test gives a tree of its
    // own. How the driver's serial settings are asked: ioctl(2), unless a test stands in for a
    // driver.
    void SetSysfsRoot(const QString& root) { m_tty.SetSysfsRoot(root); }
    void UseSerialInfoCall(CSerialDevice::SerialInfoCall call) { m_tty.UseSerialInfoCall(call); }
    // The guardian is kept told, from this thread's event loop and from inside every wait on the
    // line, that the console answers. Every new guardian is told.
    void HoldMotionLease(bool held) override { m_lease.Hold(held); }
    const CMotionLease& Lease() const { return m_lease; }
    QString GetGuardianProblem() const override { return m_guardianProblem; }
    void WhenGuardianChanged(std::function<void()> changed) override { m_guardianChanged = std::move(changed); }
    QString TakeGuardianReplaced() override { return std::exchange(m_guardianReplaced, {}); }

    bool GetPortOpen() const override;
    CommOpenResult SetPortOpen(bool open) override;

    void SetCommPort(short port) override { m_commPort = port; }
    short GetCommPort() const override { return m_commPort; }

    bool SetSettings(const QString& settings) override;
    QString GetSettings() const { return m_settings; }

    void SetInputLen(short length) override { m_inputLen = length; }
    // The only modes there are here. The console sets them as the serial component it stands in
    // for was set; nothing reads them back.
    void SetEOFEnable(bool) override {}
    void SetInputMode(long) override {}

    // Writing 0 empties what the driver holds as well.
    short GetInBufferCount() override;
    bool SetInBufferCount(short count) override;

    QByteArray GetInput() override;

    // A device error also closes the port.
    bool SetOutput(const QByteArray& bytes) override;

    bool WaitForInput(std::chrono::milliseconds timeout) override;

    // The controller answers within a few byte times, which an adapter's latency timer
    // lengthens; a line that never falls quiet is left after a limit.
    void DiscardUntilQuiet() override;
    void DiscardUntilQuiet(std::chrono::milliseconds quiet) override;

    CommLineState GetLineState() const override { return m_lineState; }
    // A loss is found from the event loop by the watch kept while the console waits there, or at
    // the end of its guardian.
    void SetIdleLossHandler(std::function<void()> handler) override { m_idleLossHandler = std::move(handler); }
    QString GetDevice() const override { return m_devicePath; }
    QString GetLineLostReason() const override { return m_lineLostReason; }
    // Through a USB adapter, the adapter as the system showed it just after low latency was asked
    // for; for a serial server, that its settings are its own.
    QString DescribeDevice() const override { return GetPortOpen() ? m_device->Describe() : QString(); }
    bool DeviceMayReturn() const override { return !m_devicePath.isEmpty() && m_device->MayReturn(); }

private:
    void LoseLine(CLineDevice::Loss loss);
    void LoseLineWhileIdle();
    CommOpenResult Open();
    void Close();
    void GuardLine();
    void GuardianEnded(const QString& how);
    void GuardianStoppedAnswering(const QString& how);
    void ReplaceGuardian(const char* what, const QString& how);
    void TellGuardianChangeLater();
    void WatchWhileIdle();
    bool LineUsable() const { return m_lineState == CommLineState::Open; }
    void TakeInPending();
    void ReadReported(short revents);
    void Trace(LinkTrace::Direction direction, const QByteArray& bytes);
    void Take(const QByteArray& bytes);

    PortMap m_ports;
    LinkTrace* m_trace = nullptr;
    CLockFile m_lockFile;
    CTtyDevice m_tty;
    CTcpDevice m_tcp;
    // The device of the port last opened or tried: the serial server's when the port is mapped
    // to one, the tty otherwise.
    CLineDevice* m_device = &m_tty;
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
    QString m_guardianProgram;
    bool m_guardianMissed = false;
    QString m_guardianProblem;
    int m_guardianQuickEnds = 0;
    std::function<void()> m_guardianChanged;
    QString m_guardianReplaced;
    // Tells of a change of the guardian from the event loop, when it was found inside a wait.
    std::unique_ptr<QTimer> m_guardianNews;
    std::string m_guardedAxes;

    // Last, so that they go first: a line still open then was not closed in order, and the
    // guardian stops its axes.
    CLineGuardian m_guardian;
    CMotionLease m_lease;
};
