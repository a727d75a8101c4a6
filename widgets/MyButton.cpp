#include "widgets/MyButton.h"

#include "framework/Dialog.h"

#include <QFocusEvent>
#include <QHideEvent>
#include <QMouseEvent>

bool CMyButton::SubclassDlgItem(int id, CDialog* parent)
{
    return parent && !IsAttached() && parent->ReplaceDlgItem(id, this);
}

bool CMyButton::IsAttached() const
{
    const auto* dialog = qobject_cast<const CDialog*>(parentWidget());
    return dialog && dialog->GetDlgItem(GetDlgCtrlID(this)) == this;
}

bool CMyButton::TakeHold()
{
    if (!m_bHeld)
        return false;
    m_bHeld = false;
    setDown(false);
    return true;
}

// Qt delivers a double click as press, release, double click, release, and hands the double click
// to this handler as well; only a real press is reported, so a double click reads press, release,
// release. No mouse event reaches the handlers of a disabled button, so it reports nothing.
void CMyButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (event->type() == QEvent::MouseButtonPress)
            Post(WM_JOG_PRESSED);
        m_bHeld = true;
    }
    QPushButton::mousePressEvent(event);
}

// The button keeps the mouse from press to release, so the release arrives here wherever the
// pointer then is.
void CMyButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_bHeld) {
        m_bHeld = false;
        Post(WM_JOG_RELEASED);
    }
    QPushButton::mouseReleaseEvent(event);
}

// A held button loses the mouse when it is disabled, when it is hidden (its window closing or
// being minimised hides it too) and when it loses the focus its press gave it (a popup opens,
// another window is activated, focus moves on); a standard push button ends its pressed state at
// most of these moments as well. The release that ends the hold may then never reach the button,
// and the operator may well be holding the mouse button still: the hold is reported as
// cancelled, never as a release, so that the dialog can stop what the hold keeps going without
// starting what a release starts.
void CMyButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        ReportLostHold();
}

void CMyButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    ReportLostHold();
}

void CMyButton::hideEvent(QHideEvent* event)
{
    QPushButton::hideEvent(event);
    ReportLostHold();
}

// The button also shows itself released: a standard push button stays drawn pushed when a popup
// or hiding takes the mouse from it. The real release that may follow reports nothing.
void CMyButton::ReportLostHold()
{
    if (!m_bHeld)
        return;
    m_bHeld = false;
    setDown(false);
    Post(WM_JOG_CANCELLED);
}

void CMyButton::Post(int message)
{
    PostMessage(parentWidget(), message, quintptr(GetDlgCtrlID(this)), 0);
}
