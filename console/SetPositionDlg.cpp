/*
 * Exchanges the position between its edit field and m_nInputPosition; the range test must directly
 * follow the exchange it checks.
 */
#include "console/SetPositionDlg.h"

#include "framework/DataExchange.h"
#include "resources/resource.h"

CSetPositionDlg::CSetPositionDlg(QWidget* pParent) : CDialog(IDD_SETPOSITION, pParent)
{
}

void CSetPositionDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_INPUT_POSITION, m_nInputPosition);
    DDV_MinMaxInt(pDX, m_nInputPosition, kMinPosition, kMaxPosition);
}
