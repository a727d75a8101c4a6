#include "framework/MessageQueue.h"

#include <QCoreApplication>
#include <QThread>

void PumpPendingMessages()
{
    // Inside the handler of a posted event, Qt's event loop delivers the events posted before
    // that handler began only once something new is posted: they are sent here explicitly.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Sleep(std::chrono::milliseconds pause)
{
    QThread::msleep(static_cast<unsigned long>(pause.count()));
}
