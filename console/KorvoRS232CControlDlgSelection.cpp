// Port and axis selection, and the axis refresh that ends every selection and initialisation.

#include "console/KorvoRS232CControlDlg.h"

#include "console/CommandText.h"
#include "resources/resource.h"

void CKorvoRS232CControlDlg::OnSelchangeComboCommport()
{
    // The list's entries are the port numbers in order, from the first.
    const short nPort = short(GetCurSel(IDC_COMBO_COMMPORT) + PortMap::kFirstPort);
    // The operator has seen what the guardian of an earlier console did.
    m_strGuardianNotice.clear();
    // An opening that succeeds has enabled the operating controls itself.
    if (!OpenPort(nPort)) {
        EnableControls(false);
        EnableDlgItem(IDOK, true);
        EnableDlgItem(IDCANCEL, true);
    }
    RefreshAxis();
}

void CKorvoRS232CControlDlg::RefreshAxis()
{
    TakeUpSelectedAxis();
    const QString strAxis = GetAxisLetter();
    m_comm.GuardAxis(strAxis.at(0).toLatin1());
    m_position.Select(LineName(), strAxis.at(0).toLatin1());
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
