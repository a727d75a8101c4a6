/*
 * Looks through input that has arrived but is not yet handled, to learn whether it ends the
 * watched hold or presses stop. LookAtQueuedInput passes one Look through two queues: first the X
 * connection's events, then the window-system events Qt has already made. Both passes report to
 * that Look, which keeps the first finding. Nothing is consumed: the X queue is only peeked at,
 * and Qt's events are put back in their order, so normal handling still follows.
 */
#include "widgets/QueuedInput.h"

#include <QEventPoint>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QList>
#include <QWidget>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qtx11extras_p.h>
#include <qpa/qplatformintegration.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

using WindowSystem = QWindowSystemInterfacePrivate;

constexpr uint32_t kLeftButton = 1;

// The state of one look. It refers to the caller's watch without copying it, so it must not
// outlive that object.
struct Look {
    const QueuedInputWatch& watch;
    QueuedInputEnd found = QueuedInputEnd::None;

    bool Watching() const { return watch.heldByMouse || watch.heldByKey || watch.heldByTouch; }
    // With nothing held this passes None, which leaves found open for a later stop press.
    void Hold() { Found(Watching() ? QueuedInputEnd::HoldEnded : QueuedInputEnd::None); }
    // The first finding stays: a release queued ahead of a press in the stop area gives HoldEnded,
    // and the press changes nothing.
    void Found(QueuedInputEnd end)
    {
        if (found == QueuedInputEnd::None)
            found = end;
    }
    // A key pressed for the window.
    void KeyPressed(int key)
    {
        if (key == Qt::Key_Escape && watch.stopByEscape)
            Found(QueuedInputEnd::StopPressed);
    }
};

// ---- Qt's queue of window-system events.

void LookAtWindowSystemEvent(Look& look, const WindowSystem::WindowSystemEvent* event)
{
    const QWindow* window = look.watch.window->windowHandle();
    switch (event->type) {
    case WindowSystem::Mouse: {
        const auto* mouse = static_cast<const WindowSystem::MouseEvent*>(event);
        if (mouse->button != Qt::LeftButton)
            return;
        // A release counts whichever window it names, but a press must name the watched window,
        // because localPos is relative to the window of the event.
        if (mouse->buttonType == QEvent::MouseButtonRelease && look.watch.heldByMouse)
            look.Hold();
        else if (mouse->buttonType == QEvent::MouseButtonPress && mouse->window == window
                 && look.watch.stopArea.contains(mouse->localPos.toPoint()))
            look.Found(QueuedInputEnd::StopPressed);
        return;
    }
    case WindowSystem::Key: {
        const auto* key = static_cast<const WindowSystem::KeyEvent*>(event);
        // The held key let go, or another key pressed: both end a hold of the keyboard.
        if (look.watch.heldByKey && !key->repeat && (key->keyType == QEvent::KeyRelease || key->key != Qt::Key_Space))
            look.Hold();
        // A fresh Escape during a keyboard hold has already counted as the end of the hold above,
        // and that finding stays. Without such a hold it can count as a stop here.
        if (key->keyType == QEvent::KeyPress && key->window == window)
            look.KeyPressed(key->key);
        return;
    }
    case WindowSystem::Touch: {
        const auto* touch = static_cast<const WindowSystem::TouchEvent*>(event);
        // The window system took the touches back.
        if (touch->touchType == QEvent::TouchCancel && look.watch.heldByTouch)
            look.Hold();
        for (const QEventPoint& point : touch->points) {
            if (point.state() == QEventPoint::Released && look.watch.heldByTouch)
                look.Hold();
            // A touch point in the queue has its place on the screen only.
            else if (point.state() == QEventPoint::Pressed && touch->window == window
                     && look.watch.stopArea.contains(window->mapFromGlobal(point.globalPosition()).toPoint()))
                look.Found(QueuedInputEnd::StopPressed);
        }
        return;
    }
    // Activation of the watched window itself ends nothing; any other value, null included, means
    // that the focus is elsewhere.
    case WindowSystem::ActivatedWindow:
        if (static_cast<const WindowSystem::ActivatedWindowEvent*>(event)->activated != window)
            look.Hold();
        return;
    case WindowSystem::WindowStateChanged:
        if (static_cast<const WindowSystem::WindowStateChangedEvent*>(event)->newState & Qt::WindowMinimized)
            look.Hold();
        return;
    default:
        return;
    }
}

// Takes the events from the front one by one, then puts them back at the front, last one first.
// Events 1, 2, 3 return as 3, 2, 1, so the queue reads 1, 2, 3 again, ahead of anything added
// meanwhile.
void LookAtWindowSystemQueue(Look& look)
{
    QList<WindowSystem::WindowSystemEvent*> taken;
    // The count is read once, so events that arrive during the loop do not prolong it.
    for (int queued = WindowSystem::windowSystemEventQueue.count(); queued > 0; --queued) {
        WindowSystem::WindowSystemEvent* event = WindowSystem::windowSystemEventQueue.takeFirstOrReturnNull();
        if (!event)
            break;
        taken.append(event);
        LookAtWindowSystemEvent(look, event);
    }
    while (!taken.isEmpty())
        WindowSystem::windowSystemEventQueue.prepend(taken.takeLast());
}

// ---- Qt's queue of the X connection's events.

struct XLook {
    Look& look;
    xcb_window_t window;
    // The major opcode that marks XInput's generic events, or 0 without the extension. Extension
    // opcodes start at 128, so 0 matches no event.
    uint8_t inputOpcode;
    // Native pixels for each of Qt's device-independent ones; X reports the former, the stop area
    // is compared in the latter.
    qreal scale;
    // A focus lost that a later event in the queue gives back.
    bool focusOut = false;
};

// The key that Qt's keyboard map, kept up to date in the process from the display's notices,
// gives an X key code with no modifier held, as it is asked for Qt's shortcuts.
int KeyOfCode(xcb_keycode_t code)
{
    // The probe carries only the key code, as its native scan code. Without a platform or a
    // mapping the result is Key_unknown, which is not Escape and so stops nothing.
    const QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration();
    const QKeyEvent probe(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, code, 0, 0);
    const QList<int> keys = platform ? platform->possibleKeys(&probe) : QList<int>();
    return keys.isEmpty() ? int(Qt::Key_unknown) : keys.first();
}

// With a scale of 2, a press at native (300, 120) is tested as (150, 60). The window is compared
// first, since the coordinates are relative to the window that the event names.
bool InStopArea(const XLook& x, xcb_window_t window, qreal nativeX, qreal nativeY)
{
    return window == x.window
           && x.look.watch.stopArea.contains(QPointF(nativeX / x.scale, nativeY / x.scale).toPoint());
}

void LookAtInputEvent(XLook& x, const xcb_ge_generic_event_t* event)
{
    switch (event->event_type) {
    case XCB_INPUT_BUTTON_PRESS:
    case XCB_INPUT_BUTTON_RELEASE: {
        // XInput 2 sends coordinates as fixed-point numbers with 16 fractional bits, hence the
        // division below: 6586368 / 65536 is 100.5 native pixels.
        const auto* button = reinterpret_cast<const xcb_input_button_press_event_t*>(event);
        if (button->detail != kLeftButton)
            return;
        if (event->event_type == XCB_INPUT_BUTTON_RELEASE) {
            if (x.look.watch.heldByMouse)
                x.look.Hold();
        } else if (InStopArea(x, button->event, button->event_x / 65536.0, button->event_y / 65536.0)) {
            x.look.Found(QueuedInputEnd::StopPressed);
        }
        return;
    }
    case XCB_INPUT_TOUCH_BEGIN:
    case XCB_INPUT_TOUCH_END: {
        // Touch begin and touch end share one layout in xcb, so this cast serves both.
        const auto* touch = reinterpret_cast<const xcb_input_touch_begin_event_t*>(event);
        if (event->event_type == XCB_INPUT_TOUCH_END) {
            if (x.look.watch.heldByTouch)
                x.look.Hold();
        } else if (InStopArea(x, touch->event, touch->event_x / 65536.0, touch->event_y / 65536.0)) {
            x.look.Found(QueuedInputEnd::StopPressed);
        }
        return;
    }
    default:
        return;
    }
}

bool LookAtXEvent(xcb_generic_event_t* event, void* data)
{
    XLook& x = *static_cast<XLook*>(data);
    const Look& look = x.look;
    // The top bit only marks an event that a client sent with SendEvent; without the mask such an
    // event would match no case.
    switch (event->response_type & 0x7F) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
        if (button->detail != kLeftButton)
            break;
        if ((event->response_type & 0x7F) == XCB_BUTTON_RELEASE) {
            if (look.watch.heldByMouse)
                x.look.Hold();
        } else if (InStopArea(x, button->event, button->event_x, button->event_y)) {
            x.look.Found(QueuedInputEnd::StopPressed);
        }
        break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        // The console has X report a held key's repeats as presses of the same key: a release is
        // the held key let go. A press is another key only with another key code.
        if (look.watch.heldByKey && (event->response_type & 0x7F) == XCB_KEY_RELEASE)
            x.look.Hold();
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // The key code is looked up in the keyboard map only when Escape can stop something.
        if ((event->response_type & 0x7F) == XCB_KEY_PRESS && key->event == x.window && look.watch.stopByEscape)
            x.look.KeyPressed(KeyOfCode(key->detail));
        break;
    }
    case XCB_FOCUS_OUT: {
        const auto* focus = reinterpret_cast<const xcb_focus_out_event_t*>(event);
        // A keyboard grab moves the focus only for a while, and a move to a child window keeps it
        // inside this one; neither is a loss. The loss is just noted here, because a later event
        // may undo it.
        if (focus->event == x.window && focus->mode != XCB_NOTIFY_MODE_GRAB && focus->mode != XCB_NOTIFY_MODE_UNGRAB
            && focus->detail != XCB_NOTIFY_DETAIL_INFERIOR && focus->detail != XCB_NOTIFY_DETAIL_POINTER)
            x.focusOut = true;
        break;
    }
    case XCB_FOCUS_IN:
        // The last event decides: out, in leaves the flag clear; out, in, out leaves it set.
        if (reinterpret_cast<const xcb_focus_in_event_t*>(event)->event == x.window)
            x.focusOut = false;
        break;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == x.window)
            x.look.Hold();
        break;
    case XCB_GE_GENERIC: {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension == x.inputOpcode)
            LookAtInputEvent(x, generic);
        break;
    }
    default:
        break;
    }
    // Every queued event is looked at: a focus lost may come back further on.
    return false;
}

void LookAtXQueue(Look& look)
{
    // On another platform only Qt's own queue is looked at.
    if (!QX11Info::isPlatformX11())
        return;
    const QWindow* window = look.watch.window->windowHandle();
    xcb_connection_t* connection = QX11Info::connection();
    if (!window || !connection)
        return;
    // The extension's data is cached by xcb once Qt has asked for it, as it has at its start.
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection, &xcb_input_id);
    XLook x{look, static_cast<xcb_window_t>(window->winId()),
            static_cast<uint8_t>(input && input->present ? input->major_opcode : 0), window->devicePixelRatio()};
    // The peek leaves the events in the queue. The lost focus is judged only after the whole walk,
    // so whatever the walk itself found takes precedence over it.
    QX11Info::peekEventQueue(&LookAtXEvent, &x);
    if (x.focusOut)
        look.Hold();
}

} // namespace

// Returns None when neither queue holds a relevant event, and also when there is no window to
// watch or no application object.
QueuedInputEnd LookAtQueuedInput(const QueuedInputWatch& watch)
{
    if (!watch.window || !qGuiApp)
        return QueuedInputEnd::None;
    Look look{watch};
    LookAtXQueue(look);
    LookAtWindowSystemQueue(look);
    return look.found;
}
