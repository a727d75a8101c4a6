#include "framework/MessageQueue.h"

#include <QCoreApplication>
#include <QThread>

void PumpPendingMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Sleep(std::chrono::milliseconds pause)
{
    QThread::msleep(static_cast<unsigned long>(pause.count()));
}
