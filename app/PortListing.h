#pragma once

#include "app/SerialDevices.h"
#include "link/portmap/PortMap.h"

#include <QList>
#include <QString>

// What --list-ports prints: every serial device with what the operator needs to pick it (its
// stable name, what it is, whether this user may open it and which of the console's ports stands
// for it now), then where each of the console's ports goes.
QString ListPorts(const QList<SerialDevice>& devices, const PortMap& ports);
