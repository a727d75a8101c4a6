// Port and axis selection, and the axis refresh that ends every selection and initialisation.

#include "console/KorvoRS232CControlDlg.h"

#include "console/CommandText.h"
#include "resources/resource.h"

void CKorvoRS232CControlDlg::OnSelchangeComboCommport()
{
    const short nPort = short(GetCurSel(IDC_COMBO_COMMPORT) + 1);
    if (OpenPort(nPort)) {
        EnableControls(true);
    } else {
        EnableControls(false);
        EnableDlgItem(IDOK, true);
        EnableDlgItem(IDCANCEL, true);
    }
    RefreshAxis();
}

void CKorvoRS232CControlDlg::RefreshAxis()
{
    SendCommand(KorvoCommand::AxisSelection(GetAxisLetter()));
    QueryStatus();
    m_nPosition = ReadPosition();
    UpdateData(false);
}
