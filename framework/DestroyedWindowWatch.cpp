#include "framework/DestroyedWindowWatch.h"

#include <QApplication>
#include <QWidget>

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
        // Qt destroys its own windows too; only one it still shows was destroyed by someone else.
        if (window->internalWinId() != destroyed || !window->isVisible())
            continue;
        // Closed from the event loop, not from inside Qt's handling of the X connection.
        QMetaObject::invokeMethod(
            window, [window] { window->close(); }, Qt::QueuedConnection);
    }
    return false;
}
