#pragma once

#include "tests/console/ScaledSecondClock.h"
#include "link/MSComm.h"
#include "resources/resource.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>

// The controls the enabling rule switches together; the pulse edit follows them in step mode only.
inline const QList<int> kOperatingControls{
    IDC_BUTTON_PLUS,      IDC_BUTTON_MINUS, IDC_BUTTON_STOP,  IDC_EDIT_INITIAL_SPEED, IDC_EDIT_ACCELERATION,
    IDC_EDIT_DRIVING_SPEED, IDC_RADIO_CONTINUOUS, IDC_RADIO_STEP, IDC_RADIO_ORIGIN, IDC_BUTTON_POSITION_SETTING};

// Controls that stay usable whatever became of the line.
inline const QList<int> kAlwaysUsable{IDOK, IDCANCEL, IDC_COMBO_COMMPORT, IDC_COMBO_AXIS};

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
