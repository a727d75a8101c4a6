#pragma once

// The operator's keyboard, fingers and screen reader on a window, delivered to Qt as the window
// system delivers them: keys with X's auto-repeat marks, touch points of a touch screen, a
// cancelled touch, a long press that a driver turns into the right button, and the accessibility
// interface's press action.

#include <QAccessible>
#include <QPoint>
#include <QPointingDevice>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

namespace Hands {

inline void Key(QWindow* window, QEvent::Type type, Qt::Key key, bool autoRepeat = false)
{
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
        window, type, key, Qt::NoModifier, text, autoRepeat);
}

// X repeating a held key: pairs of release and press marked as repeats, delivered one pair at a
// time as the window system delivers them.
inline void RepeatKey(QWindow* window, Qt::Key key, int repeats)
{
    for (int i = 0; i < repeats; ++i) {
        Key(window, QEvent::KeyRelease, key, true);
        Key(window, QEvent::KeyPress, key, true);
        QCoreApplication::processEvents();
    }
}

// A key pressed and held down while X repeats it.
inline void HoldKey(QWindow* window, Qt::Key key, int repeats)
{
    Key(window, QEvent::KeyPress, key);
    RepeatKey(window, key, repeats);
}

inline QPointingDevice* TouchScreen()
{
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// What the window system sends when it takes the touches back (a gesture of its own, a palm
// rejected): every finger's contact ends without a lift.
inline void CancelTouch(QWindow* window)
{
    QWindowSystemInterface::handleTouchCancelEvent<QWindowSystemInterface::SynchronousDelivery>(window, TouchScreen());
}

// A touch driver that turns a long press into the right mouse button sends its press and release
// at the finger's place; Qt asks the widget there for its context menu.
inline void LongPressAsRightButton(QWindow* window, QPoint windowPos)
{
    QTest::mousePress(window, Qt::RightButton, {}, windowPos);
    QTest::mouseRelease(window, Qt::RightButton, {}, windowPos);
}

// The accessibility interface's press action, as a screen reader runs it; false when the control
// offers none.
inline bool PressAction(QWidget* control)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

} // namespace Hands
