#pragma once

#include "link/line/SerialAdapter.h"
#include "link/neighbours/StableNames.h"

#include <QList>
#include <QString>
#include <QStringList>

// Whether this user may open a device for reading and writing, and if not, which group's members
// may (empty when the device does not tell).
struct DeviceAccess {
    bool mayOpen = false;
    QString group;
};

// A serial device of the system, as an operator looking for an adapter needs to know it.
struct SerialDevice {
    QString device;          // /dev/ttyUSB0
    QStringList stableNames; // its /dev/serial/by-id/ names, which stay when it is plugged elsewhere
    QString description;
    QString manufacturer;
    QString serialNumber;
    DeviceAccess access;
    SerialAdapter adapter; // its driver and, for an FTDI adapter, its latency timer
};

// Every serial device the system reports, in its order.
QList<SerialDevice> FindSerialDevices();

DeviceAccess AccessOf(const QString& device);
