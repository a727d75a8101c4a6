#include "console/SetPositionDlg.h"

#include "framework/DataExchange.h"
#include "resources/resource.h"

#include <QLabel>

CSetPositionDlg::CSetPositionDlg(QWidget* pParent) : CDialog(IDD_SETPOSITION, pParent)
{
}

void CSetPositionDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_INPUT_POSITION, m_nInputPosition);
    DDV_MinMaxInt(pDX, m_nInputPosition, kMinPosition, kMaxPosition);
}

// A note grows the dialog downwards by its own height; without one the dialog is its template.
bool CSetPositionDlg::OnInitDialog()
{
    if (!m_strNote.isEmpty()) {
        auto* note = new QLabel(m_strNote, this);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        const QRect area = MapDialogRect(kNoteLeft, kNoteTop, kNoteWidth, 0);
        const int height = note->heightForWidth(area.width());
        note->setGeometry(area.x(), area.y(), area.width(), height);
        setFixedSize(width(), area.y() + height + MapDialogRect(0, 0, 0, kNoteMargin).height());
        setAccessibleDescription(m_strNote);
    }
    return CDialog::OnInitDialog();
}
