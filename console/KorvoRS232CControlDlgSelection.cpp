// Port and axis selection, and the axis refresh that ends every selection and initialisation.

#include "console/KorvoRS232CControlDlg.h"

#include "console/CommandText.h"
#include "resources/resource.h"

#include <QComboBox>

void CKorvoRS232CControlDlg::OnSelchangeComboCommport()
{
    // The list's entries are the port numbers in order, from the first.
    const short nPort = short(GetCurSel(IDC_COMBO_COMMPORT) + PortMap::kFirstPort);
    // The operator has seen what the guardian of an earlier console did.
    m_strGuardianNotice.clear();
    ShowReadingPort(nPort);
    // An opening that succeeds has enabled the operating controls itself.
    if (!OpenPort(nPort)) {
        EnableControls(false);
        EnableDlgItem(IDOK, true);
        EnableDlgItem(IDCANCEL, true);
    }
    RefreshAxis();
}

// Opening a port and reading its axis keep the thread for up to a window when nobody answers, and
// the window cannot paint meanwhile: it is painted first with the list closed, the port being read
// and the position no longer current. Nothing else is handled: the paint is the window's own.
void CKorvoRS232CControlDlg::ShowReadingPort(short nPort)
{
    if (auto* portList = GetDlgItemAs<QComboBox>(IDC_COMBO_COMMPORT))
        portList->hidePopup();
    m_position.Select(LineName(nPort), GetAxisLetter().at(0).toLatin1());
    m_position.Lapse(PositionLapse::PortBeingRead);
    m_strStatus = KorvoText::ReadingPort(nPort);
    SetDlgItemText(IDC_EDIT_STATUS, m_strStatus);
    ShowPosition();
    // Painted at once and pushed to the display.
    repaint();
}

void CKorvoRS232CControlDlg::RefreshAxis()
{
    TakeUpSelectedAxis();
    const QString strAxis = GetAxisLetter();
    m_line->GuardAxis(strAxis.at(0).toLatin1());
    m_position.Select(LineName(m_line->GetCommPort()), strAxis.at(0).toLatin1());
    // The first command on a line just opened closes whatever an earlier program left unfinished
    // in the controller's buffer, as the cleaning of a line after a failure does.
    if (std::exchange(m_bFreshLine, false) && m_bLinkOk)
        SelectAxisOnQuietLine();
    else
        SendCommand(KorvoCommand::AxisSelection(strAxis));
    QueryStatus();
    m_nPosition = ReadPosition();
    UpdateData(false);
    CompareRememberedPosition();
}
