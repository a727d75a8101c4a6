// Start-up to the window on screen and to the console's first refresh of the axis, which follows
// the window, and the peak memory; each program started afresh and the median of the runs taken.

#include "bench/BenchPhases.h"

#include "bench/ChildProgram.h"
#include "bench/Measures.h"

namespace {

// The first refresh: X, %X and ?X with the reply "0", each character acknowledged.
constexpr int kFirstRefreshBytes = 22;

struct Startups {
    QVector<double> shownMs;
    QVector<double> readyMs;
    QVector<double> peakMiB;
};

bool Run(const QString& program, int runs, Startups& startups, QString* error)
{
    for (int i = 0; i < runs; ++i) {
        const std::optional<ChildReport> report = ChildReport::Run(program, {}, error);
        if (!report)
            return false;
        startups.shownMs.append(Measure::Ms(qint64(report->Value(QStringLiteral("shown_ns"))) - report->StartedNs()));
        startups.readyMs.append(Measure::Ms(qint64(report->Value(QStringLiteral("ready_ns"))) - report->StartedNs()));
        startups.peakMiB.append(report->Value(QStringLiteral("peak_kib")) / 1024.0);
    }
    return true;
}

} // namespace

bool MeasureStartup(BenchContext& context, QString* error)
{
    Startups console;
    Startups bare;
    // Taken in turns, so that a busy moment of the machine falls on both.
    for (int i = 0; i < context.options.startups; ++i) {
        if (!Run(QStringLiteral("console_startup"), 1, console, error)
            || !Run(QStringLiteral("bare_dialog"), 1, bare, error))
            return false;
    }
    const double bareMs = Measure::Median(bare.shownMs);
    const double refreshMs = Measure::Ms((kFirstRefreshBytes * SimEndpoint::kByteTime).count());
    context.table.Add(Figure::Of(QStringLiteral("startup_vs_bare"), QStringLiteral("start-up to the window"),
                                 QStringLiteral("ms"), Measure::Median(console.shownMs),
                                 QStringLiteral("bare Qt dialog"), bareMs));
    context.table.Add(Figure::Of(
        QStringLiteral("startup_refresh_vs_bare_and_line"), QStringLiteral("start-up to the first refresh shown"),
        QStringLiteral("ms"), Measure::Median(console.readyMs),
        QStringLiteral("bare Qt dialog + the refresh's %1 byte times").arg(kFirstRefreshBytes), bareMs + refreshMs));
    context.table.Add(Figure::Of(QStringLiteral("peak_memory"), QStringLiteral("peak memory at start-up"),
                                 QStringLiteral("MiB"), Measure::Median(console.peakMiB),
                                 QStringLiteral("bare Qt dialog"), Measure::Median(bare.peakMiB)));
    return true;
}
