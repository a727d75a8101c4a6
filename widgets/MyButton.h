#pragma once

#include "framework/Messages.h"

#include <QPushButton>

class CDialog;
class QFocusEvent;
class QHideEvent;
class QKeyEvent;
class QMouseEvent;
class QTouchEvent;

// Posted to the parent dialog with the button's control identifier in wParam and 0 in lParam:
// the button was pressed (the left mouse button, Space on the focused button, a finger); the
// same press was let go; the hold ended without the operator letting go (another window took the
// focus, the window was minimised or closed, the button was disabled or hidden, another key, a
// cancelled touch); the button was pressed and let go at once by a hand that cannot hold (a
// screen reader's press action).
constexpr int WM_JOG_PRESSED = WM_USER + 1001;
constexpr int WM_JOG_RELEASED = WM_USER + 1002;
constexpr int WM_JOG_CANCELLED = WM_USER + 1003;
constexpr int WM_JOG_CLICKED = WM_USER + 1004;

// A push button that tells its dialog the moment it is pressed and the moment it is let go, not
// merely that it was clicked: a continuous jog lasts exactly as long as the button is held. The
// mouse, the keyboard and a finger follow one rule: a hold starts with one press, whatever
// repeats, and ends in exactly one report: the release of that same press, or the cancellation of
// a hold that ended any other way. One jog button of a dialog is held at a time: a press on
// another while one is held starts nothing. The reports are posted, so the dialog handles them
// after the button has finished its own handling of the event, press before release. Otherwise it
// behaves as a standard push button.
class CMyButton : public QPushButton
{
    Q_OBJECT

public:
    enum class Hand { None, Mouse, Key, Touch };

    explicit CMyButton(QWidget* parent = nullptr);

    // Takes the place of control id of the dialog: from then on this button is that control, with
    // its geometry, caption, enabled state, focus policy, tab position and identifier. Fails for
    // an unknown identifier and for a button that is already attached.
    bool SubclassDlgItem(int id, CDialog* parent);
    bool IsAttached() const;

    bool IsHeld() const { return m_hand != Hand::None; }
    // What holds the button: the mouse, the keyboard or a finger; None when it is not held.
    Hand HeldBy() const { return m_hand; }

    // For an owner that must end a hold itself, now, rather than from its event queue (closing
    // its window): true when the button was held; it then shows itself released and reports
    // nothing more for this hold.
    bool TakeHold();

    // The press action of the accessibility interface: a press and its release at once, reported
    // as clicked. Nothing while the button is disabled, held, or in a window that a modal dialog
    // blocks, nor while another jog button of the dialog is held.
    void PressAction();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void TouchEvent(QTouchEvent* event);
    bool StartHold(Hand hand);
    void EndHold();
    bool AnotherButtonHeld() const;
    void Post(int message);
    void ReportLostHold();

    // What holds the button, from a press until the end of its hold has been reported. Without
    // it, a button that loses its hold without being let go would either never report the end of
    // the hold, leaving a continuous jog running with nobody holding the button, or report it
    // twice when the real release reaches it after all; and a repeated key, a second finger or a
    // mouse event made up from a touch would start or end a second hold inside the first.
    Hand m_hand = Hand::None;
    // The finger that holds the button, while a finger does.
    int m_touchPoint = -1;
};
