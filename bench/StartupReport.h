#pragma once

#include "bench/Measures.h"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>

// What the two start-up programs print once their window is on screen: the moment, on the
// monotonic clock that the bench shares with them, and the peak of the resident set.
namespace StartupReport {

// Both run offscreen unless a platform is named, like the bench.
inline void UseOffscreenUnlessNamed()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline int PrintWhenExposed(QWidget& window)
{
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("ready_ns %lld\npeak_kib %lld\n", static_cast<long long>(Measure::WallNs()),
                static_cast<long long>(Measure::PeakResidentKiB()));
    return 0;
}

} // namespace StartupReport
