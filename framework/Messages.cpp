/*
 * Carries private window messages through Qt's event queue and keeps dialog control identifiers in
 * a dynamic widget property.
 */
#include "framework/Messages.h"

#include <QCoreApplication>
#include <QWidget>

namespace {
const char* const kControlIdProperty = "dlgCtrlId";
}

CMessageEvent::CMessageEvent(int message, quintptr wParam, qintptr lParam)
    : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam)
{
}

QEvent::Type CMessageEvent::EventType()
{
    // The static is initialised on the first call only, so all messages share one registered event
    // type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostMessage(QObject* target, int message, quintptr wParam, qintptr lParam)
{
    // Qt owns and deletes a posted event, so it must come from the heap.
    if (target)
        QCoreApplication::postEvent(target, new CMessageEvent(message, wParam, lParam));
}

int GetDlgCtrlID(const QWidget* control)
{
    const QVariant id = control ? control->property(kControlIdProperty) : QVariant();
    return id.isValid() ? id.toInt() : -1;
}

void SetDlgCtrlID(QWidget* control, int id)
{
    control->setProperty(kControlIdProperty, id);
}
