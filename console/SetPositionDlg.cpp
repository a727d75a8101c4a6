#include "console/SetPositionDlg.h"

#include "framework/DataExchange.h"
#include "resources/resource.h"

#include <QLabel>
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

// A note grows the dialog downwards by its own height; without one the dialog is its template.
// The dialog opens with the position selected in its field: typing replaces it, and Enter
// confirms what was typed (OK is the default button).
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
    CDialog::OnInitDialog();
    if (auto* edit = GetDlgItemAs<QLineEdit>(IDC_EDIT_INPUT_POSITION)) {
        edit->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        return false;
    }
    return true;
}
