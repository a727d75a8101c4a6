// Overwriting the controller's position counter through the Input position dialog.

#include "console/KorvoRS232CControlDlg.h"

#include "console/SetPositionDlg.h"
#include "resources/resource.h"

void CKorvoRS232CControlDlg::OnButtonPositionSetting()
{
    CSetPositionDlg dlg(this);
    dlg.m_nInputPosition = ReadPosition();
    dlg.m_bPositionRead = m_position.Selected().IsCurrent();
    if (dlg.DoModal() == IDOK) {
        m_nPosition = dlg.m_nInputPosition;
        SetPosition(m_nPosition);
        UpdateData(false);
    } else {
        // The field shows what was just read, or that the read failed.
        ShowPosition();
    }
}
