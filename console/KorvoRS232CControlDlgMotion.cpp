// Jogging, step moves, origin return, STOP and the refresh timer. Pending events are handled in
// one place only: the wait for the end of a move, between two complete status exchanges.

#include "console/KorvoRS232CControlDlg.h"

#include "console/CommandText.h"
#include "console/RefreshPeriods.h"
#include "framework/MessageQueue.h"
#include "framework/Messages.h"
#include "plain/LineProtocol.h"
#include "plain/StopAndPoll.h"
#include "resources/resource.h"

#include <utility>

namespace {
// When the console closes with an axis still moving, nobody is left to press STOP again: the
// status is polled after the stop command until the axis stands, but a controller that keeps
// reporting a move must not keep the console from ending. The polls end at the first look that
// finds the whole-second clock more than the transport's command window past the first of them
// (2 to 3 s).
constexpr std::chrono::seconds kClosingStopWindow = KorvoLine::kCommandWindow;
// Exchanges of a stop that fail one after the other, each given again on a cleaned line, before
// the stop gives the line up: a controller that does not answer must not hold the console.
constexpr int kStopFailuresInRow = 2;
} // namespace

void CKorvoRS232CControlDlg::OnJogPressed(quintptr wParam, qintptr)
{
    ++m_nJogPressDepth;
    const bool valid = UpdateData(true);
    --m_nJogPressDepth;
    if (m_nJogPressDepth == 0 && m_deferredJogEnd) {
        PostMessage(this, m_deferredJogEnd->message, m_deferredJogEnd->wParam, 0);
        m_deferredJogEnd.reset();
    }
    if (!valid)
        return;
    if (GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN) != IDC_RADIO_CONTINUOUS)
        return;
    const bool plus = wParam == IDC_BUTTON_PLUS;
    m_bJogRefused = false;
    const std::optional<int> pulses = JogPulses(plus);
    if (!pulses) {
        m_bJogRefused = true;
        return;
    }
    // The lease is held before the command can start the axis; a command whose carriage return
    // never went out started nothing.
    const bool bJogMayRun = std::exchange(m_bJogMayRun, true);
    KeepMotionLease();
    if (!SendMoveCommand(KorvoCommand::ContinuousMove(GetAxisLetter(), plus, m_nInitialSpeed, m_nAcceleration,
                                                      m_nDrivingSpeed, *pulses),
                         plus ? &m_btnPlus : &m_btnMinus))
        m_bJogMayRun = bJogMayRun;
    KeepMotionLease();
    m_bHoldJogging = true;
    m_nTimerId = SetTimer(m_nTimerId, KorvoRefresh::kJogPeriod);
}

void CKorvoRS232CControlDlg::OnJogReleased(quintptr wParam, qintptr)
{
    m_bHoldJogging = false;
    switch (GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN)) {
    case IDC_RADIO_CONTINUOUS:
        if (EndOfRefusedJog())
            break;
        OnStop();
        KillTimer(m_nTimerId);
        break;
    case IDC_RADIO_STEP: {
        if (!UpdateData(true))
            return;
        const bool plus = wParam == IDC_BUTTON_PLUS;
        if (!StepWithinLimits(plus))
            return;
        EnableControls(false);
        EnableDlgItem(IDC_BUTTON_STOP, true);
        ++m_nMovesAwaited;
        KeepMotionLease();
        SendMoveCommand(
            KorvoCommand::StepMove(GetAxisLetter(), plus, m_nPulse, m_nInitialSpeed, m_nAcceleration, m_nDrivingSpeed),
            nullptr);
        WaitForMotionEnd();
        --m_nMovesAwaited;
        KeepMotionLease();
        EnableControls(true);
        break;
    }
    case IDC_RADIO_ORIGIN:
        if (!UpdateData(true))
            return;
        EnableControls(false);
        EnableDlgItem(IDC_BUTTON_STOP, true);
        ++m_nMovesAwaited;
        KeepMotionLease();
        // STOP pressed during the speed profile calls off the origin return as well.
        SendMoveCommand(KorvoCommand::SpeedProfile(GetAxisLetter(), m_nInitialSpeed, m_nAcceleration, m_nDrivingSpeed),
                        nullptr);
        if (!m_bMoveCalledOff)
            SendMoveCommand(KorvoCommand::OriginReturn(GetAxisLetter()), nullptr);
        WaitForMotionEnd();
        --m_nMovesAwaited;
        KeepMotionLease();
        EnableControls(true);
        break;
    default:
        break;
    }
}

// A hold that ended without the operator letting go. A continuous jog must not outlive its hold,
// so in continuous movement, or when the hold started a jog before the drive mode changed, it
// stops as on a release. A step move or an origin return starts only when the operator lets go:
// nothing starts and nothing is locked.
void CKorvoRS232CControlDlg::OnJogCancelled(quintptr, qintptr)
{
    const bool bJogging = m_bHoldJogging;
    m_bHoldJogging = false;
    if (EndOfRefusedJog())
        return;
    if (bJogging || GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN) == IDC_RADIO_CONTINUOUS) {
        OnStop();
        KillTimer(m_nTimerId);
    }
}

// A press and its release at once, from a hand that cannot hold the button (a screen reader's
// press action): a step move or an origin return starts as on a click, the fields validated as
// for one. A continuous jog lasts exactly as long as a hold, and this has none: nothing moves.
void CKorvoRS232CControlDlg::OnJogClicked(quintptr wParam, qintptr lParam)
{
    if (GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN) != IDC_RADIO_CONTINUOUS)
        OnJogReleased(wParam, lParam);
}

// The end of a hold whose press the soft limits kept from sending anything: with no move of the
// console's that may run, there is nothing to stop, and the status keeps saying why.
bool CKorvoRS232CControlDlg::EndOfRefusedJog()
{
    if (!std::exchange(m_bJogRefused, false) || MotionMayRun())
        return false;
    KillTimer(m_nTimerId);
    return true;
}

void CKorvoRS232CControlDlg::OnStop()
{
    StopAndSettle(false);
}

// The console's line as the stop speaks on it: the selected axis, taken anew for every poll,
// with each poll's text left in the status. A failed exchange leaves the line to be cleaned
// before the next command; a link given up or a line lost ends the stop.
class CKorvoRS232CControlDlg::ConsoleStopLine : public StopLine
{
public:
    explicit ConsoleStopLine(CKorvoRS232CControlDlg& console) : m_console(console) {}

    bool SendStop() override { return m_console.SendCommand(KorvoCommand::Stop()); }
    AxesPolled PollAxes() override
    {
        const int nStatus = m_console.QueryStatus();
        if (nStatus == kStatusCommFailure)
            return AxesPolled::Failed;
        return nStatus == kStatusMoving ? AxesPolled::Moving : AxesPolled::Standing;
    }
    // The next command cleans the line first: its axis selection ends whatever the controller
    // holds.
    void CleanLine() override {}
    bool IsLost() const override
    {
        return !m_console.m_bLinkOk || m_console.m_line->GetLineState() != CommLineState::Open;
    }
    void Pause(std::chrono::milliseconds pause) override { Sleep(pause); }
    std::chrono::nanoseconds Now() const override { return m_console.m_clock->Now(); }

private:
    CKorvoRS232CControlDlg& m_console;
};

// The stop command, then the status until the axis no longer moves, then the position. A stop
// or a poll that fails is given again on a cleaned line, but a line that fails twice in a row,
// or whose link is given up, is left: the operator is then told to stop the axis at the machine
// if a move of the console's may still run. Unbounded, the polls last as long as the controller
// reports a move, as STOP does; bounded, they give up after the closing window.
void CKorvoRS232CControlDlg::StopAndSettle(bool bBounded)
{
    ConsoleStopLine line(*this);
    StopPlan plan;
    // A command given up leaves the line to be cleaned before the stop goes out.
    plan.cleaningEndsLeftovers = true;
    plan.failuresInRow = kStopFailuresInRow;
    if (bBounded)
        plan.limit = kClosingStopWindow;
    const StopOutcome outcome = StopAndPoll(line, plan);
    if (outcome.standing)
        m_bJogMayRun = false;
    KeepMotionLease();
    m_nPosition = ReadPosition();
    if (!outcome.standing && MotionMayRun())
        m_strStatus = KorvoText::kStopNotConfirmed;
    UpdateData(false);
}

void CKorvoRS232CControlDlg::KeepMotionLease()
{
    m_line->HoldMotionLease(MotionMayRun());
    m_displayWatch.Watch(MotionMayRun());
}

// A display server that does not answer is a lost hold: nobody can see the axis, let go of the
// button or press STOP. A held jog ends as a cancelled hold, and a move awaited is stopped as
// STOP stops it; the release that the display still holds starts nothing when it comes. Nothing
// on this path waits for the display: what it shows is painted once the display answers again.
void CKorvoRS232CControlDlg::OnDisplayLost()
{
    if (!MotionMayRun())
        return;
    m_bStoppedForDisplay = true;
    for (CMyButton* button : {&m_btnPlus, &m_btnMinus})
        button->TakeHold();
    const bool bJogging = std::exchange(m_bHoldJogging, false);
    OnStop();
    if (bJogging)
        KillTimer(m_nTimerId);
}

void CKorvoRS232CControlDlg::OnDisplayBack(std::chrono::milliseconds silence)
{
    if (!std::exchange(m_bStoppedForDisplay, false))
        return;
    Tell(QStringLiteral("The display did not answer for %1 ms while the axis could move: nobody could see "
                        "it, let go of a button or press STOP, so the console stopped the axis.")
             .arg(silence.count()));
}

void CKorvoRS232CControlDlg::OnTimer(unsigned nIDEvent)
{
    QueryStatus();
    m_nPosition = ReadPosition();
    UpdateData(false);
    if (nIDEvent != 0)
        CDialog::OnTimer(nIDEvent);
}

void CKorvoRS232CControlDlg::WaitForMotionEnd()
{
    // Escape, handled among the pending events, stops the move as STOP does; Enter ends nothing.
    ++m_nWaitDepth;
    bool bEnded = false;
    m_nTimerId = SetTimer(m_nTimerId, KorvoRefresh::kMovePeriod);
    for (;;) {
        const QString strAxis = GetAxisLetter();
        if (!SendCommand(KorvoCommand::StatusQuery(strAxis)))
            break;
        QByteArray strReply;
        if (!ReceiveReply(strReply))
            break;
        if (!(static_cast<unsigned char>(strReply.at(0)) & KorvoLine::kStatusBitMoving)) {
            bEnded = true;
            break;
        }
        PumpPendingMessages();
        // The console was closed from inside the wait, after stopping the axis: nobody is left
        // to wait for.
        if (IsEnded())
            break;
    }
    --m_nWaitDepth;
    KillTimer(m_nTimerId);
    EnableControls(true);
    if (IsEnded())
        return;
    if (bEnded) {
        OnTimer(0);
    } else {
        m_strStatus = KorvoText::kCommunicationError;
        UpdateData(false);
    }
}
