// Port and axis selection, and the axis refresh that ends every selection and initialisation.

#include "console/KorvoRS232CControlDlg.h"

#include "console/CommandText.h"
#include "resources/resource.h"

void CKorvoRS232CControlDlg::OnSelchangeComboCommport()
{
    // The list's entries are the port numbers in order, from the first.
    const short nPort = short(GetCurSel(IDC_COMBO_COMMPORT) + PortMap::kFirstPort);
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
    const QString strAxis = GetAxisLetter();
    m_comm.GuardAxis(strAxis.at(0).toLatin1());
    SendCommand(KorvoCommand::AxisSelection(strAxis));
    // The first command on a line just opened closes whatever an earlier program left unfinished
    // in the controller's buffer. The axis selection never completes anything that moves (the
    // letter makes any unfinished command unknown), but after a '%' or a '?' it makes a query, and
    // its answer, taken for the next command's acknowledgement, would fail that command.
    if (std::exchange(m_bFreshLine, false))
        m_line->DiscardUntilQuiet();
    QueryStatus();
    m_nPosition = ReadPosition();
    UpdateData(false);
}
