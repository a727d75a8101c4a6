#pragma once

#include "link/line/MSComm.h"
#include "resources/resource.h"
#include "tests/console/ScaledSecondClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>

// How the console names this process when it holds a device that another opening wants.
inline QString ThisProgramAsHolder()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readLine()).trimmed() : QString();
    return QStringLiteral("%1, PID %2").arg(name).arg(QCoreApplication::applicationPid());
}

// Opens the device behind a port number with a serial control of its own, as another program
// would: the console's hold on a device shows as this opening being refused as busy.
inline CommOpenResult OpenElsewhere(CMSComm& comm, const QString& device)
{
    PortMap ports;
    ports.Map(1, device);
    comm.SetPortMap(ports);
    comm.SetCommPort(1);
    return comm.SetPortOpen(true);
}
