#pragma once

#include "bench/Measures.h"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>

// What the two start-up programs print: the moment their window is on screen, the moment they are
// ready (the console once its first refresh of the axis is done, which follows the window), on
// the monotonic clock that the bench shares with them, and the peak of the resident set.
namespace StartupReport {

// Both run offscreen unless a platform is named, like the bench.
inline void UseOffscreenUnlessNamed()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline int PrintWhenReady(
    QWidget& window, const std::function<bool()>& ready = [] { return true; })
{
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 shown = Measure::WallNs();
    while (!ready())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("shown_ns %lld\nready_ns %lld\npeak_kib %lld\n", static_cast<long long>(shown),
                static_cast<long long>(Measure::WallNs()), static_cast<long long>(Measure::PeakResidentKiB()));
    return 0;
}

} // namespace StartupReport
