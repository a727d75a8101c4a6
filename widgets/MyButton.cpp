#include "widgets/MyButton.h"

#include "framework/Dialog.h"
#include "widgets/MyButtonAccessible.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTouchEvent>

#include <algorithm>

CMyButton::CMyButton(QWidget* parent) : QPushButton(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    InstallMyButtonAccessible();
}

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
    if (!IsHeld())
        return false;
    m_hand = Hand::None;
    setDown(false);
    return true;
}

// A screen reader cannot hold the button: its press is a whole click. A modal dialog blocks the
// window's mouse and keys; it blocks this press as well.
void CMyButton::PressAction()
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (!isEnabled() || IsHeld() || AnotherButtonHeld() || (modal && modal != window()))
        return;
    Post(WM_JOG_CLICKED);
}

// No input event reaches the handlers of a disabled button, so it reports nothing.
bool CMyButton::event(QEvent* event)
{
    if (!isEnabled())
        return QPushButton::event(event);
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        TouchEvent(static_cast<QTouchEvent*>(event));
        return true;
    case QEvent::TouchCancel:
        // The system took the touch (a gesture of its own, a palm rejected): the finger's lift
        // will never come.
        if (m_hand == Hand::Touch)
            ReportLostHold();
        event->accept();
        return true;
    case QEvent::ContextMenu:
        // A long press of the finger that holds the button is still the hold; the context menu
        // it may ask for would take the hold from it.
        if (m_hand == Hand::Touch) {
            event->accept();
            return true;
        }
        break;
    case QEvent::WindowDeactivate: {
        // Another window took the focus: the end of a hold that gave the button no focus (a
        // finger on a button that takes none) may never reach it either.
        const bool handled = QPushButton::event(event);
        ReportLostHold();
        return handled;
    }
    default:
        break;
    }
    return QPushButton::event(event);
}

// Qt delivers a double click as press, release, double click, release, and hands the double click
// to this handler as well; only a real press is reported, so a double click reads press, release,
// release. A left press on a button that a key or a finger holds ends that hold and starts none.
void CMyButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (m_hand == Hand::Key || m_hand == Hand::Touch) {
            ReportLostHold();
            return;
        }
        if (m_hand == Hand::None) {
            if (AnotherButtonHeld())
                return;
            if (event->type() == QEvent::MouseButtonPress)
                StartHold(Hand::Mouse);
            else
                m_hand = Hand::Mouse;
        }
    }
    QPushButton::mousePressEvent(event);
}

// The button keeps the mouse from press to release, so the release arrives here wherever the
// pointer then is.
void CMyButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_hand == Hand::Mouse) {
        m_hand = Hand::None;
        Post(WM_JOG_RELEASED);
    }
    QPushButton::mouseReleaseEvent(event);
}

// Space is the button's key. X repeats a held key as presses and releases, each marked as a
// repeat: they change nothing, so a held Space is one press and its one release. Any other key
// while the button is held ends the hold as cancelled and does nothing else (Escape would
// otherwise close the dialog, Enter click its default button).
void CMyButton::keyPressEvent(QKeyEvent* event)
{
    const bool isSpace = event->key() == Qt::Key_Space;
    if (isSpace && event->isAutoRepeat()) {
        event->accept();
        return;
    }
    if (IsHeld()) {
        if (!(isSpace && m_hand == Hand::Key))
            ReportLostHold();
        event->accept();
        return;
    }
    if (!isSpace) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (StartHold(Hand::Key))
        setDown(true);
}

void CMyButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat() && m_hand == Hand::Key)
        EndHold();
}

// Qt gives every touch point for its whole life to the widget that accepted its first contact,
// as the mouse is kept from press to release: a finger that slides off the button still holds it,
// and its lift arrives here wherever it happens. Every touch is accepted, so that none comes back
// as a mouse event made up from it. A second finger on the held button changes nothing.
void CMyButton::TouchEvent(QTouchEvent* event)
{
    event->accept();
    for (const QEventPoint& point : event->points()) {
        if (point.state() == QEventPoint::State::Pressed) {
            if (m_hand == Hand::None) {
                if (StartHold(Hand::Touch)) {
                    m_touchPoint = point.id();
                    setDown(true);
                }
            } else if (m_hand != Hand::Touch) {
                ReportLostHold();
            }
        } else if (point.state() == QEventPoint::State::Released && m_hand == Hand::Touch
                   && point.id() == m_touchPoint) {
            EndHold();
        }
    }
}

bool CMyButton::StartHold(Hand hand)
{
    if (AnotherButtonHeld())
        return false;
    m_hand = hand;
    Post(WM_JOG_PRESSED);
    return true;
}

// The release of a key or a finger: the button shows itself released, as the mouse's release
// handling does.
void CMyButton::EndHold()
{
    m_hand = Hand::None;
    m_touchPoint = -1;
    setDown(false);
    Post(WM_JOG_RELEASED);
}

bool CMyButton::AnotherButtonHeld() const
{
    const QWidget* parent = parentWidget();
    if (!parent)
        return false;
    const auto buttons = parent->findChildren<CMyButton*>(Qt::FindDirectChildrenOnly);
    return std::any_of(buttons.begin(), buttons.end(),
                       [this](const CMyButton* button) { return button != this && button->IsHeld(); });
}

// A held button loses the mouse when it is disabled, when it is hidden (its window closing or
// being minimised hides it too) and when it loses the focus its press gave it (a popup opens,
// another window is activated, focus moves on); a standard push button ends its pressed state at
// most of these moments as well. The release that ends the hold may then never reach the button,
// and the operator may well be holding the mouse button, the key or the finger still: the hold
// is reported as cancelled, never as a release, so that the dialog can stop what the hold keeps
// going without starting what a release starts.
void CMyButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        ReportLostHold();
}

// Qt gives the focus to a jog button that a finger touches; a finger on the other jog button
// starts nothing there, and the hold of the mouse or of the first finger goes on: their release
// still comes here. A held key follows the focus, so its hold ends.
void CMyButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    const auto* taker = qobject_cast<const CMyButton*>(QApplication::focusWidget());
    const bool touchedOtherButton =
        event->reason() == Qt::MouseFocusReason && taker && taker != this && taker->parentWidget() == parentWidget();
    if (touchedOtherButton && (m_hand == Hand::Mouse || m_hand == Hand::Touch)) {
        // A push button shows itself released when it loses the focus.
        setDown(true);
        return;
    }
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
    if (!TakeHold())
        return;
    m_touchPoint = -1;
    Post(WM_JOG_CANCELLED);
}

void CMyButton::Post(int message)
{
    PostMessage(parentWidget(), message, quintptr(GetDlgCtrlID(this)), 0);
}
