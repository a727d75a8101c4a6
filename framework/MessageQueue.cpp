#include "framework/MessageQueue.h"

#include <QCoreApplication>
#include <QThread>

void PumpPendingMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Sleep(unsigned milliseconds)
{
    QThread::msleep(milliseconds);
}
