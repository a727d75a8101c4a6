#pragma once

#include "tests/console/ScaledSecondClock.h"
#include "link/MSComm.h"
#include "resources/resource.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>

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
