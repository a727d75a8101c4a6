// The console's own keys. No key closes the console: Escape is the stop key, the operator's
// reflex when the axis does what it should not, and Enter checks the field it is typed in. The
// console closes by OK, Cancel, the close box or the window manager.

#include "console/KorvoRS232CControlDlg.h"

#include "framework/Messages.h"
#include "resources/resource.h"

#include <QKeyEvent>

namespace {

bool IsEnter(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Enter || key.key() == Qt::Key_Return;
}

} // namespace

void CKorvoRS232CControlDlg::keyPressEvent(QKeyEvent* event)
{
    // A key another widget took (a held jog button takes Escape as the end of its hold, a list's
    // popup takes both) does not come here.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        // In every state STOP answers, whatever its focus: in the wait for a move too.
        if (IsDlgItemEnabled(IDC_BUTTON_STOP))
            OnStop();
        return;
    }
    if (IsEnter(*event)) {
        event->accept();
        CheckFocusedField();
        return;
    }
    CDialog::keyPressEvent(event);
}

// Enter in a speed field or the pulse field reads and checks that field as its use would, with
// the same message and the focus on it when it is refused; the focus stays where it is.
void CKorvoRS232CControlDlg::CheckFocusedField()
{
    QWidget* focused = focusWidget();
    if (!focused)
        return;
    const int id = GetDlgCtrlID(focused);
    switch (id) {
    case IDC_EDIT_INITIAL_SPEED:
    case IDC_EDIT_ACCELERATION:
    case IDC_EDIT_DRIVING_SPEED:
    case IDC_EDIT_PULSE:
        if (focused->isEnabled())
            UpdateField(id);
        break;
    default:
        break;
    }
}

// OK, the form's default button, would press itself on Enter while it has the focus: Enter does
// nothing there. OK closes the console when it is clicked or pressed with Space.
bool CKorvoRS232CControlDlg::eventFilter(QObject* watched, QEvent* event)
{
    const bool bTaken = CDialog::eventFilter(watched, event);
    return bTaken
           || (event->type() == QEvent::KeyPress && watched == GetDlgItem(IDOK)
               && IsEnter(*static_cast<QKeyEvent*>(event)));
}
