// A held continuous jog let go through the window at many phases of the jog's refresh. The
// release is due at a moment a thread of the bench chooses, the way the window system delivers
// it: queued while the console is busy. The console can handle it only once the refresh in flight
// (a status and a position query, which nothing may interrupt) is over, so the time from the
// release to the controller taking the first byte of the stop command E is held against the time
// that refresh still had to run.

#include "bench/BenchPhases.h"

#include "bench/Measures.h"
#include "console/RefreshPeriods.h"
#include "resources/resource.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <thread>

namespace {

constexpr std::chrono::milliseconds kPatience{10'000};
constexpr double kGoalExcessMs = 2.0;

// Released once the first tick of the refresh is behind, at a phase that moves by one step each
// time; the odd offset keeps the phases off the millisecond grid of the console's timer.
constexpr std::chrono::microseconds kFirstRelease = KorvoRefresh::kJogPeriod + std::chrono::microseconds(10'370);

const QEvent::Type kReleaseDue = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kFence = QEvent::Type(QEvent::registerEventType());

// Lets go of the jog button when its event arrives, then marks the end of what the release
// posted with a fence of its own.
class Releaser : public QObject
{
public:
    Releaser(BenchConsole& bench, QEventLoop& loop) : m_bench(bench), m_loop(loop) {}

    bool event(QEvent* e) override
    {
        if (e->type() == kReleaseDue) {
            m_bench.Release(IDC_BUTTON_PLUS);
            QCoreApplication::postEvent(this, new QEvent(kFence));
            return true;
        }
        if (e->type() == kFence) {
            m_loop.quit();
            return true;
        }
        return QObject::event(e);
    }

private:
    BenchConsole& m_bench;
    QEventLoop& m_loop;
};

struct Release {
    double latencyMs = 0;  // release to the controller taking E
    double busyLeftMs = 0; // of the refresh in flight at the release
};

// The controller takes a host byte a frame after the console wrote it (the paced line), and its
// thread a little later still: a refresh whose first byte it took this soon after the release had
// been begun by the console before it.
constexpr qint64 kTakenLateNs = SimEndpoint::kByteTime.count() + 500'000;

// The end of the refresh in flight at a moment of the trace, or 0 when none was.
qint64 RefreshInFlightEnd(const QVector<Exchange>& x, qint64 atNs)
{
    for (int i = 0; i + 1 < x.size(); ++i) {
        if (x[i].IsStatusQuery('X') && x[i + 1].IsPositionQuery('X') && x[i].startNs - kTakenLateNs <= atNs
            && atNs < x[i + 1].endNs)
            return x[i + 1].endNs;
    }
    return 0;
}

bool ReleaseOnce(BenchConsole& bench, std::chrono::microseconds after, Release& release, QString* error)
{
    bench.ClearLine();
    bench.Press(IDC_BUTTON_PLUS);
    // The press is handled here: the continuous move command, then the refresh timer starts.
    QCoreApplication::processEvents();
    const Measure::Clock::time_point due = Measure::Clock::now() + after;

    QEventLoop loop;
    Releaser releaser(bench, loop);
    qint64 releasedNs = 0;
    std::thread window([&] {
        std::this_thread::sleep_until(due);
        releasedNs = Measure::WallNs();
        QCoreApplication::postEvent(&releaser, new QEvent(kReleaseDue));
    });
    QTimer::singleShot(kPatience, &loop, [&] { loop.exit(1); });
    const bool released = loop.exec() == 0;
    window.join();
    if (!released) {
        *error = QStringLiteral("the release was not handled");
        return false;
    }

    const QVector<Exchange> x = bench.Line().exchanges;
    const int stop = [&] {
        for (int i = 0; i < x.size(); ++i) {
            if (x[i].command == "E")
                return i;
        }
        return -1;
    }();
    if (stop < 0 || ReadStop(x, stop, 'X').end < 0) {
        *error = QStringLiteral("the release did not stop the jog on the line");
        return false;
    }
    const qint64 at = bench.TraceNs(releasedNs);
    const qint64 busyUntil = RefreshInFlightEnd(x, at);
    release.latencyMs = Measure::Ms(x[stop].startNs - at);
    release.busyLeftMs = busyUntil > at ? Measure::Ms(busyUntil - at) : 0.0;
    return true;
}

} // namespace

bool MeasureRelease(BenchContext& context, QString* error)
{
    BenchConsole& bench = context.console;
    bench.Click(IDC_RADIO_CONTINUOUS);
    const int count = context.options.releases;
    QVector<Release> releases;
    for (int k = 0; k < count; ++k) {
        const auto phase = std::chrono::duration_cast<std::chrono::microseconds>(KorvoRefresh::kJogPeriod) * k / count;
        Release release;
        if (!ReleaseOnce(bench, kFirstRelease + phase, release, error))
            return false;
        releases.append(release);
    }

    QVector<double> latencies;
    QVector<double> busy;
    QVector<double> excess;
    int inFlight = 0;
    const Release* worst = &releases.first();
    for (const Release& r : releases) {
        latencies.append(r.latencyMs);
        busy.append(r.busyLeftMs);
        excess.append(r.latencyMs - r.busyLeftMs);
        inFlight += r.busyLeftMs > 0 ? 1 : 0;
        if (r.latencyMs > worst->latencyMs)
            worst = &r;
    }
    const QString what = QStringLiteral("jog release to the first byte of E, %1 (%2 of %3 in a refresh)");
    context.table.Add(Figure::Of(QStringLiteral("release_to_e_median"),
                                 what.arg(QStringLiteral("median")).arg(inFlight).arg(count), QStringLiteral("ms"),
                                 Measure::Median(latencies), QStringLiteral("refresh left in flight, median"),
                                 Measure::Median(busy)));
    context.table.Add(Figure::Of(QStringLiteral("release_to_e_worst"),
                                 what.arg(QStringLiteral("worst")).arg(inFlight).arg(count), QStringLiteral("ms"),
                                 worst->latencyMs, QStringLiteral("refresh left in flight then"), worst->busyLeftMs));
    const double worstExcess = Measure::Max(excess);
    context.table.Add(
        Figure::Of(QStringLiteral("release_beyond_refresh_worst"),
                   QStringLiteral("jog release to E beyond the refresh in flight, worst"), QStringLiteral("ms"),
                   worstExcess, QStringLiteral("E's own byte time"), Measure::Ms(SimEndpoint::kByteTime.count()))
            .WithGoal(QStringLiteral("within the refresh in flight plus 2 ms"), worstExcess <= kGoalExcessMs));
    return true;
}
