#pragma once

#include "framework/Messages.h"

#include <QPushButton>

class CDialog;
class QFocusEvent;
class QHideEvent;
class QMouseEvent;

// Posted to the parent dialog with the button's control identifier in wParam and 0 in lParam:
// the left mouse button went down on the button; the button was let go; the button lost the mouse
// while it was held, without the operator letting go (another window took the focus, the window
// was minimised or closed, the button was disabled or hidden).
constexpr int WM_JOG_PRESSED = WM_USER + 1001;
constexpr int WM_JOG_RELEASED = WM_USER + 1002;
constexpr int WM_JOG_CANCELLED = WM_USER + 1003;

// A push button that tells its dialog the moment it is pressed and the moment it is let go, not
// merely that it was clicked: a continuous jog lasts exactly as long as the button is held. Every
// hold ends in exactly one report: the release, or the cancellation of a hold that ended without
// the operator letting go. The reports are posted, so the dialog handles them after the button has
// finished its own handling of the mouse, press before release. Otherwise it behaves as a
// standard push button.
class CMyButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CMyButton(QWidget* parent = nullptr) : QPushButton(parent) {}

    // Takes the place of control id of the dialog: from then on this button is that control, with
    // its geometry, caption, enabled state, focus policy, tab position and identifier. Fails for
    // an unknown identifier and for a button that is already attached.
    bool SubclassDlgItem(int id, CDialog* parent);
    bool IsAttached() const;

    // For an owner that must end a hold itself, now, rather than from its event queue (closing
    // its window): true when the button was held; it then shows itself released and reports
    // nothing more for this hold.
    bool TakeHold();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Post(int message);
    void ReportLostHold();

    // Set from a left press (or the second press of a double click) until its end has been
    // reported. Without it, a button that loses the mouse while held would either never report
    // the end of the hold, leaving a continuous jog running with nobody holding the button, or
    // report it twice when the real release reaches it after all.
    bool m_bHeld = false;
};
