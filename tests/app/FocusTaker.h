#pragma once

// Another program's window to take the focus from the console a row drives: a second console on
// a simulated line of its own, its window beside the first one's, its standard error the suite's.

#include "tests/app/XDisplay.h"

#include "sim/SimEndpoint.h"

#include <QPoint>
#include <QProcess>
#include <QString>

class FocusTaker
{
public:
    FocusTaker() { m_console.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    FocusTaker(const FocusTaker&) = delete;
    FocusTaker& operator=(const FocusTaker&) = delete;

    // Starts it on the display, right of the first console's place; its window, or an empty
    // string when its line or its window did not come.
    QString Start(XDisplay& display)
    {
        if (!m_sim.Start()) {
            qWarning("the second console's simulated controller did not start");
            return {};
        }
        return display.StartConsole(m_console, m_sim, QPoint(display.ConsoleSize().width() + 20, 0));
    }
    // Ends it when it was started; false when it did not end in time.
    bool End(int timeoutMs = XDisplay::kWaitMs)
    {
        if (m_console.state() == QProcess::NotRunning)
            return true;
        m_console.terminate();
        return m_console.waitForFinished(timeoutMs);
    }

private:
    SimEndpoint m_sim{FastLine()};
    QProcess m_console;
};
