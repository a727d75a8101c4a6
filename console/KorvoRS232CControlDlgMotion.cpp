// Jogging, step moves, origin return, STOP and the refresh timer. Pending events are handled in
// one place only: the wait for the end of a move, between two complete status exchanges.

#include "console/KorvoRS232CControlDlg.h"

#include "console/CommandText.h"
#include "framework/MessageQueue.h"
#include "framework/Messages.h"
#include "resources/resource.h"

namespace {
constexpr unsigned kJogRefreshMs = 200;
constexpr unsigned kMoveRefreshMs = 300;
constexpr unsigned kStopSettleMs = 50;
} // namespace

void CKorvoRS232CControlDlg::OnJogPressed(quintptr wParam, qintptr)
{
    ++m_nJogPressDepth;
    const bool valid = UpdateData(true);
    --m_nJogPressDepth;
    if (m_nJogPressDepth == 0 && m_deferredRelease) {
        PostMessage(this, WM_JOG_RELEASED, *m_deferredRelease, 0);
        m_deferredRelease.reset();
    }
    if (!valid)
        return;
    if (GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN) != IDC_RADIO_CONTINUOUS)
        return;
    const bool plus = wParam == IDC_BUTTON_PLUS;
    SendCommand(KorvoCommand::ContinuousMove(GetAxisLetter(), plus, m_nInitialSpeed, m_nAcceleration,
                                             m_nDrivingSpeed));
    m_nTimerId = SetTimer(m_nTimerId, kJogRefreshMs);
}

void CKorvoRS232CControlDlg::OnJogReleased(quintptr wParam, qintptr)
{
    switch (GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN)) {
    case IDC_RADIO_CONTINUOUS:
        OnStop();
        KillTimer(m_nTimerId);
        break;
    case IDC_RADIO_STEP: {
        if (!UpdateData(true))
            return;
        const bool plus = wParam == IDC_BUTTON_PLUS;
        EnableControls(false);
        EnableDlgItem(IDC_BUTTON_STOP, true);
        SendCommand(KorvoCommand::StepMove(GetAxisLetter(), plus, m_nPulse, m_nInitialSpeed, m_nAcceleration,
                                           m_nDrivingSpeed));
        WaitForMotionEnd();
        EnableControls(true);
        break;
    }
    case IDC_RADIO_ORIGIN:
        if (!UpdateData(true))
            return;
        EnableControls(false);
        EnableDlgItem(IDC_BUTTON_STOP, true);
        SendCommand(KorvoCommand::SpeedProfile(GetAxisLetter(), m_nInitialSpeed, m_nAcceleration, m_nDrivingSpeed));
        SendCommand(KorvoCommand::OriginReturn(GetAxisLetter()));
        WaitForMotionEnd();
        EnableControls(true);
        break;
    default:
        break;
    }
}

void CKorvoRS232CControlDlg::OnStop()
{
    SendCommand(KorvoCommand::Stop());
    Sleep(kStopSettleMs);
    while (QueryStatus() == kStatusMoving) {
    }
    m_nPosition = ReadPosition();
    UpdateData(false);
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
    bool bEnded = false;
    m_nTimerId = SetTimer(m_nTimerId, kMoveRefreshMs);
    for (;;) {
        const QString strAxis = GetAxisLetter();
        if (!SendCommand(KorvoCommand::StatusQuery(strAxis)))
            break;
        QByteArray strReply;
        if (!ReceiveReply(strReply))
            break;
        if (!(static_cast<unsigned char>(strReply.at(0)) & kStatusBitMoving)) {
            bEnded = true;
            break;
        }
        PumpPendingMessages();
        // The console was closed from inside the wait: nobody is left to wait for.
        if (IsEnded())
            break;
    }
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
