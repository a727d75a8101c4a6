#include "console/SetPositionDlg.h"

#include "framework/DataExchange.h"
#include "resources/resource.h"

#include <QLineEdit>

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

// The dialog opens with the position selected in its field: typing replaces it, and Enter
// confirms what was typed (OK is the default button).
bool CSetPositionDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (auto* edit = GetDlgItemAs<QLineEdit>(IDC_EDIT_INPUT_POSITION)) {
        edit->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        return false;
    }
    return true;
}
