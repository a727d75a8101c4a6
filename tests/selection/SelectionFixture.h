#pragma once

#include "framework/WholeSecondClock.h"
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

// A whole-second clock whose second lasts only a fraction of a real one, so that the transport's
// time windows run out quickly. Restart() puts the start of a second at this moment, which makes
// the phase of the windows that follow known. The probe runs on the console's thread each time the
// transport reads the clock, that is between its steps, where nothing else can observe it.
class ScaledSecondClock : public CWholeSecondClock
{
public:
    explicit ScaledSecondClock(std::chrono::milliseconds second = std::chrono::milliseconds(150))
        : m_second(second), m_origin(std::chrono::steady_clock::now())
    {
    }

    void Restart() { m_origin = std::chrono::steady_clock::now(); }
    void SetProbe(std::function<void()> probe) { m_probe = std::move(probe); }

    qint64 Now() const override
    {
        if (m_probe)
            m_probe();
        return qint64((std::chrono::steady_clock::now() - m_origin) / m_second);
    }

private:
    std::chrono::steady_clock::duration m_second;
    std::chrono::steady_clock::time_point m_origin;
    std::function<void()> m_probe;
};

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
