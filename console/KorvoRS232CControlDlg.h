#pragma once

#include "console/AxisFacts.h"
#include "console/AxisSettingsFile.h"
#include "console/PositionCurrency.h"
#include "framework/Dialog.h"
#include "framework/DisplayWatch.h"
#include "framework/WholeSecondClock.h"
#include "link/line/MSComm.h"
#include "link/neighbours/DeviceReturnWatch.h"
#include "widgets/MyButton.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>

class CStatusBand;

// The operator console: the form and its control states, port and axis selection, the motion
// operations, the acknowledged transport and the controller's command language. The operations
// are grouped in source files by concern; all of them work on the fields below, on the one
// user-interface thread.
class CKorvoRS232CControlDlg : public CDialog
{
    Q_OBJECT

public:
    explicit CKorvoRS232CControlDlg(QWidget* pParent = nullptr);
    ~CKorvoRS232CControlDlg() override;

    // Which device each port number stands for; set before the console is initialised.
    void UsePortMap(const PortMap& ports) { m_comm.SetPortMap(ports); }
    // Where every byte on the line is traced as well; nowhere unless asked.
    void UseLineTrace(LinkTrace* trace) { m_comm.SetTrace(trace); }
    // The guardian program that stops the axes should the console die with a real line open;
    // none unless given.
    void UseLineGuardian(const QString& program) { m_comm.SetGuardianProgram(program); }
    // The clock of the transport's time windows; the monotonic one unless a test drives it.
    void UseClock(const CWholeSecondClock* clock) { m_clock = clock ? clock : &m_monotonicClock; }
    // The line the console drives, through its interface alone, with everything that guards it:
    // the serial port control unless a test of the console's own logic hands in another, which
    // must outlive the console's use of it.
    void UseLine(CCommLine* line) { m_line = line ? line : &m_comm; }

    // Runs the About box modally; the application provides it.
    void UseAboutBox(std::function<void()> showAboutBox) { m_showAboutBox = std::move(showAboutBox); }
    // What the guardian of a console that ended before this one did, to be shown once.
    void UseGuardianNotice(const QString& notice) { m_strGuardianNotice = notice; }
    // The lines of the port map file that the console did not use, each "FILE:LINE: what is
    // wrong (line ignored)", to be shown once.
    void UsePortMapProblems(const QStringList& problems) { m_portMapProblems = problems; }
    // The settings file of the axes, read now; with none, nothing is read or kept beyond the run.
    void UseAxisSettingsFile(const QString& path) { m_axisFile.Open(path); }
    // The unit, the soft limits and what is remembered of the axis the form shows.
    const AxisKey& SelectedAxisKey() const { return m_axisKey; }
    const AxisSettings& SelectedAxisSettings() const { return m_axisFacts.settings; }

    bool IsLinkOk() const { return m_bLinkOk; }
    // The position of the selected axis of the line as the console knows it: the last position
    // read, whether it is still current, and since when and why not.
    const PositionReading& Position() const { return m_position.Selected(); }
    unsigned TimerId() const { return m_nTimerId; }
    const CMSComm& Comm() const { return m_comm; }
    // Where the status text shows whole when its field is too narrow for it.
    const CStatusBand* StatusBand() const { return m_pStatusBand; }

    // The line's operations exactly as the console's handlers run them, on the calling
    // (user-interface) thread, for a caller that drives the line without the form: the suites of
    // the transport and the command language, and the fuzz targets.
    class LineOperations
    {
    public:
        explicit LineOperations(CKorvoRS232CControlDlg& console) : m_console(console) {}

        int SendCommand(const QString& command) { return m_console.SendCommand(command); }
        int ReceiveReply(QByteArray& reply) { return m_console.ReceiveReply(reply); }
        int QueryStatus() { return m_console.QueryStatus(); }
        int ReadPosition() { return m_console.ReadPosition(); }
        void SetPosition(int position) { m_console.SetPosition(position); }
        QString AxisLetter() const { return m_console.GetAxisLetter(); }
        QString StatusText() const { return m_console.m_strStatus; }
        void SetStatusText(const QString& text) { m_console.m_strStatus = text; }
        CMSComm& Comm() { return m_console.m_comm; }

    private:
        CKorvoRS232CControlDlg& m_console;
    };

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnShown() override;
    void OnOK() override;
    void OnCancel() override;
    void OnSysCommand(unsigned nID, qintptr lParam) override;
    void OnTimer(unsigned nIDEvent) override;
    void OnClicked(int id) override;
    void OnSelChange(int id) override;
    void OnMessage(const CMessageEvent& message) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Form and control states.
    void EnableControls(bool bEnable);
    void ShowPosition();
    void SetJogCaptions(bool bOrigin);
    void SetJogDescriptions(int nMode);
    void OnRadioContinuous();
    void OnRadioStep();
    void OnRadioOrigin();
    void ClosePort();
    void StopBeforeClosing();

    // Serial port.
    int OpenPort(short nPort);
    void ShowPortOutcome(const CommOpenResult& outcome);
    void OnLineLostWhileIdle();
    void ShowLineLost();
    void ShowDeviceBack(bool bBack);
    void ShowGuardianChange();
    QString PortNotes() const;

    // Port and axis selection.
    void OnSelchangeComboCommport();
    void ShowReadingPort(short nPort);
    void RefreshAxis();

    // Motion operations.
    void OnJogPressed(quintptr wParam, qintptr lParam);
    void OnJogReleased(quintptr wParam, qintptr lParam);
    void OnJogCancelled(quintptr wParam, qintptr lParam);
    void OnJogClicked(quintptr wParam, qintptr lParam);
    void OnStop();
    bool EndOfRefusedJog();
    void StopAndSettle(bool bBounded);
    void WaitForMotionEnd();
    bool MotionMayRun() const { return m_bJogMayRun || m_nMovesAwaited > 0; }
    void KeepMotionLease();
    void OnDisplayLost();
    void OnDisplayBack(std::chrono::milliseconds silence);
    class ConsoleStopLine;

    // The operator's message boxes.
    void Tell(const QString& strText);
    void ReportInvalidField(QWidget* dialog, const QString& strMessage);
    void ShowPendingBoxes();
    bool IsJogHeld() const { return m_btnPlus.IsHeld() || m_btnMinus.IsHeld(); }

    // The dialog's keys.
    void CheckFocusedField();

    // Position setting.
    void OnButtonPositionSetting();

    // The machine's facts of the selected axis: its unit, its soft limits, what is remembered.
    AxisKey AxisKeyOfSelection() const;
    void TakeUpSelectedAxis();
    AxisFacts FactsNow() const;
    void RememberAxis();
    void KeepAxisFacts(const QString& writeError);
    void RestoreRemembered(const AxisMemory& memory);
    void CompareRememberedPosition();
    void OfferRememberedPosition(const AxisKey& key, int remembered, int counted);
    std::optional<int> LastPositionRead() const;
    std::optional<int> PositionForLimits();
    std::optional<int> JogPulses(bool bPlus);
    bool StepWithinLimits(bool bPlus);
    QString InUnit(int nPulses) const;
    QString PositionSettingNote() const;
    void ShiftLimitsWithPosition(int nBefore, int nAfter);
    void ShowInUnits();
    void ShowAxisFacts();
    void ShowAxisSettingsProblems();
    QString AxisOfLine() const;
    void OnButtonAxisSettings();

    // Acknowledged transport. A move command is sent watching for what calls it off: STOP, and
    // for a continuous jog the end of the hold of the button that started it.
    int SendCommand(QString strCommand);
    int SendMoveCommand(const QString& strCommand, const CMyButton* pHeld);
    int ReceiveReply(QByteArray& strReply);
    int TransmitCommand(const QByteArray& command, bool bMove = false);
    bool MoveCalledOff() const;
    bool AwaitAcknowledgement(std::chrono::seconds start);
    int SelectAxisOnQuietLine();
    void CleanLine();

    // Controller command language.
    QString GetAxisLetter() const;
    int QueryStatus();
    int ReadPosition();
    int SetPosition(int nPosition);
    // A position query failed: the reading kept for the axis lapses with the reason, the line's
    // loss, a link given up, a port not open, or the controller's silence.
    void PositionNotRead(bool bReplyMissed);
    // The line a port stands for, by which the positions read are kept.
    QString LineName(short nPort) const;

    CStatusBand* m_pStatusBand = nullptr;
    CMyButton m_btnMinus;
    CMyButton m_btnPlus;
    int m_nInitialSpeed = 100;
    int m_nPosition = 0;
    // The positions read on each axis of each line, and whether the selected one is current.
    CPositionCurrency m_position;
    int m_nAcceleration = 200;
    int m_nDrivingSpeed = 2000;
    QString m_strStatus;
    int m_nPulse = 100;
    // The serial port control the console owns: configured at start-up (port map, trace,
    // guardian program), then driven only as m_line, its interface.
    CMSComm m_comm;
    // While the line is lost, waits for its device to come back under the port's name.
    CDeviceReturnWatch m_deviceReturn;
    // The port list has told of the loss of the line opened last.
    bool m_bLossShown = false;
    CCommLine* m_line = &m_comm;
    QIcon m_hIcon;
    unsigned m_nTimerId = 0;
    bool m_bLinkOk = false;
    // While a move command is being sent: the jog button whose hold it serves (none for a step
    // move or an origin return), and whether STOP, the end of that hold or a lost hold called it
    // off before it was complete.
    bool m_bSendingMove = false;
    const CMyButton* m_pMoveHold = nullptr;
    bool m_bMoveCalledOff = false;
    // The line has just been opened and has carried no command of ours yet.
    bool m_bFreshLine = false;
    // Something on the line has acknowledged a character since it was opened. A line on which
    // nothing ever did is given up after its first command: waiting out a window for every
    // command of a refresh would hold the console for several.
    bool m_bLineAnswered = false;
    // An exchange failed: the controller may hold the start of a command, which the next command
    // would join. The line is cleaned before that command goes out.
    bool m_bLineDirty = false;
    // What the guardian of an earlier console did, shown until the operator chooses a port.
    QString m_strGuardianNotice;
    // The operator has been told once that a line has no guardian.
    bool m_bGuardianProblemShown = false;
    QStringList m_portMapProblems;
    // Message boxes waiting for the console to stand on the screen with no jog button held.
    struct PendingBox {
        QPointer<QWidget> owner;
        QString text;
        bool bValidation;
    };
    QList<PendingBox> m_pendingBoxes;

    CAxisSettingsFile m_axisFile;
    // The axis whose facts the form shows, the device of its line as the positions read are kept
    // by it, and its facts.
    AxisKey m_axisKey;
    QString m_strAxisDevice;
    AxisFacts m_axisFacts;
    // The axes whose remembered position has been compared with the controller's on this run.
    std::set<AxisKey> m_positionsCompared;
    // The operator has been told once that the settings file cannot be written.
    bool m_bAxisFileErrorShown = false;
    // The form shows the fields in a unit beside the pulses.
    bool m_bUnitsShown = true;

    CMonotonicSecondClock m_monotonicClock;
    const CWholeSecondClock* m_clock = &m_monotonicClock;
    std::function<void()> m_showAboutBox;

    // The end of a hold (release or cancellation) reported while a press handler still runs, to
    // be handled after it.
    struct DeferredJogEnd {
        int message;
        quintptr wParam;
    };
    int m_nJogPressDepth = 0;
    std::optional<DeferredJogEnd> m_deferredJogEnd;

    // The hold of a jog button started a continuous jog that its end has not yet stopped; the
    // end stops it whatever the drive mode has become meanwhile.
    bool m_bHoldJogging = false;
    // A continuous jog went out and no stop has yet seen the axis standing.
    bool m_bJogMayRun = false;
    // The soft limits kept the hold's press from sending its jog: its end has nothing to stop,
    // and the status keeps saying why.
    bool m_bJogRefused = false;
    // Step moves and origin returns from their command to the end of their wait (one inside
    // another when a queued release starts a move from inside a wait).
    int m_nMovesAwaited = 0;

    // How many waits for the end of a move are running (one inside the other when a queued
    // release starts a move from inside a wait).
    int m_nWaitDepth = 0;

    // Whether the display server answers while a move may run: on a display that does not, the
    // operator can neither see the axis nor let go nor press STOP.
    CDisplayWatch m_displayWatch;
    // The console stopped the axis because the display did not answer, and is to say so once it
    // answers again.
    bool m_bStoppedForDisplay = false;
};
