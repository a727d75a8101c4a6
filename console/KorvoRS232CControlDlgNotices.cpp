// The console's own message boxes: the notices (a guardian's, a line without one, the port map's
// refused lines) and the validation messages. Each takes the keyboard focus when it shows, so it
// would take a jog button's hold with it: while a jog button is held, a box waits for the hold's
// end. A notice is shown from the event loop, never from inside a handler that goes on working on
// the line, so it is painted as soon as it is on the screen.

#include "console/KorvoRS232CControlDlg.h"

#include "framework/Notice.h"

void CKorvoRS232CControlDlg::Tell(const QString& strText)
{
    m_pendingBoxes.append({this, strText, false});
    QMetaObject::invokeMethod(this, &CKorvoRS232CControlDlg::ShowPendingBoxes, Qt::QueuedConnection);
}

// A field refused while a jog button is held (the press checks the fields) is said once the hold
// is over; otherwise at once, as every dialog says it.
void CKorvoRS232CControlDlg::ReportInvalidField(QWidget* dialog, const QString& strMessage)
{
    if (!IsJogHeld()) {
        ShowValidationBox(dialog, strMessage);
        return;
    }
    m_pendingBoxes.append({dialog, strMessage, true});
}

void CKorvoRS232CControlDlg::ShowPendingBoxes()
{
    if (IsJogHeld() || !isVisible() || IsEnded())
        return;
    while (!m_pendingBoxes.isEmpty()) {
        const PendingBox box = m_pendingBoxes.takeFirst();
        if (!box.owner)
            continue;
        if (box.bValidation)
            ShowValidationBox(box.owner, box.text);
        else
            ShowNotice(box.owner, box.text);
    }
}
