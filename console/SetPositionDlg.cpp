#include "console/SetPositionDlg.h"

#include "framework/DataExchange.h"
#include "resources/resource.h"

CSetPositionDlg::CSetPositionDlg(QWidget* pParent) : CDialog(IDD_SETPOSITION, pParent)
{
}

void CSetPositionDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    if (!pDX->m_bSaveAndValidate && !m_bPositionRead) {
        SetDlgItemText(IDC_EDIT_INPUT_POSITION, QString());
        return;
    }
    DDX_Text(pDX, IDC_EDIT_INPUT_POSITION, m_nInputPosition);
    DDV_MinMaxInt(pDX, m_nInputPosition, kMinPosition, kMaxPosition);
}
