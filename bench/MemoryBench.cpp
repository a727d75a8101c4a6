// Memory per operation: thousands of continuous jogs and of step moves through the window, on an
// unpaced line so that they take no longer than the console needs. The heap in use and the
// resident set are read after a warm-up and again at the end, with the line trace emptied each
// time so that only the console's own memory is counted.

#include "bench/BenchPhases.h"

#include "bench/Measures.h"
#include "resources/resource.h"

#include <QCoreApplication>

namespace {

constexpr int kWarmUp = 20;
// Short moves: the step of a few pulses at the fastest initial speed the form accepts.
const QString kStepPulses = QStringLiteral("5");
const QString kFastInitialSpeed = QStringLiteral("999");

struct Growth {
    double heapBytes = 0;
    double residentBytes = 0;
};

bool Operate(BenchConsole& bench, QString* error)
{
    bench.Press(IDC_BUTTON_PLUS);
    QCoreApplication::processEvents();
    bench.Release(IDC_BUTTON_PLUS);
    // The release is handled here, the stop or the whole wait for the end of the step with it.
    QCoreApplication::processEvents();
    bench.ClearLine();
    if (bench.Sim().IsMoving(0) || !bench.Console().IsDlgItemEnabled(IDC_BUTTON_PLUS)) {
        *error = QStringLiteral("an operation of the memory phase did not end");
        return false;
    }
    return true;
}

bool Measured(BenchConsole& bench, int count, Growth& growth, QString* error)
{
    for (int i = 0; i < kWarmUp; ++i) {
        if (!Operate(bench, error))
            return false;
    }
    const qint64 heap = Measure::HeapInUseBytes();
    const qint64 resident = Measure::ResidentKiB();
    for (int i = 0; i < count; ++i) {
        if (!Operate(bench, error))
            return false;
    }
    growth.heapBytes = double(Measure::HeapInUseBytes() - heap) / count;
    growth.residentBytes = double(Measure::ResidentKiB() - resident) * 1024.0 / count;
    return true;
}

} // namespace

bool MeasureMemory(BenchContext& context, QString* error)
{
    BenchConsole& bench = context.console;
    const int count = context.options.memoryOperations;
    bench.Sim().SetPacing(false);
    bench.Type(IDC_EDIT_INITIAL_SPEED, kFastInitialSpeed);

    Growth jogs;
    bench.Click(IDC_RADIO_CONTINUOUS);
    if (!Measured(bench, count, jogs, error))
        return false;
    Growth steps;
    bench.Click(IDC_RADIO_STEP);
    bench.Type(IDC_EDIT_PULSE, kStepPulses);
    if (!Measured(bench, count, steps, error))
        return false;
    bench.Sim().SetPacing(true);

    const QString flat = QStringLiteral("flat");
    const auto add = [&](const char* key, const QString& what, double bytes) {
        context.table.Add(Figure::Of(QLatin1String(key), what, QStringLiteral("B"), bytes, flat, 0.0));
    };
    add("memory_per_jog_heap", QStringLiteral("heap per continuous jog, over %1").arg(count), jogs.heapBytes);
    add("memory_per_jog_resident", QStringLiteral("resident set per continuous jog, over %1").arg(count),
        jogs.residentBytes);
    add("memory_per_step_heap", QStringLiteral("heap per step move, over %1").arg(count), steps.heapBytes);
    add("memory_per_step_resident", QStringLiteral("resident set per step move, over %1").arg(count),
        steps.residentBytes);
    return true;
}
