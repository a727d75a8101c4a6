#include "framework/DestroyedWindowWatch.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

CDestroyedWindowWatch::CDestroyedWindowWatch()
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CDestroyedWindowWatch::~CDestroyedWindowWatch()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool CDestroyedWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit tells an event another client sent from one the server made.
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
        return false;
    const xcb_window_t destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Qt destroys its own windows too: when it hides one, and when it replaces the native
        // window of one it shows by a new one (as it does for a tooltip whose stacking hint
        // changed on its way to the screen; the widget's cached id still names the old one). Only
        // the native window a shown widget stands on now was destroyed by someone else.
        if (!window->isVisible() || !window->windowHandle() || window->windowHandle()->winId() != destroyed)
            continue;
        // Closed from the event loop, not from inside Qt's handling of the X connection.
        QMetaObject::invokeMethod(
            window, [window] { window->close(); }, Qt::QueuedConnection);
    }
    return false;
}
