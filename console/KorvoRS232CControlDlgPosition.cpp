// Overwriting the controller's position counter through the Input position dialog.

#include "console/KorvoRS232CControlDlg.h"

#include "console/SetPositionDlg.h"
#include "resources/resource.h"

// The soft limits are positions of the counter: setting it moves them by as much, so that they
// stay where they are on the machine. That needs the position the counter held, read just now.
void CKorvoRS232CControlDlg::OnButtonPositionSetting()
{
    CSetPositionDlg dlg(this);
    dlg.m_nInputPosition = ReadPosition();
    const std::optional<int> read = m_position.Selected().Current();
    dlg.m_bPositionRead = read.has_value();
    dlg.m_strNote = PositionSettingNote();
    if (dlg.DoModal() == IDOK) {
        m_nPosition = dlg.m_nInputPosition;
        // Every character of the command acknowledged, the counter holds the value set.
        if (SetPosition(m_nPosition) && read)
            ShiftLimitsWithPosition(*read, m_nPosition);
        UpdateData(false);
    } else {
        // The field shows what was just read, or that the read failed.
        ShowPosition();
    }
}
