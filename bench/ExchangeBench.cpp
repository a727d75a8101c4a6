// One status exchange (%X, each character acknowledged, the closing CR, the status byte and CR),
// timed on its own, back to back, by the console's transport and by the reference host; and by
// the console through a stand-in for a USB adapter that holds the controller's bytes for its
// latency timer.

#include "bench/BenchPhases.h"

#include "bench/ChildProgram.h"
#include "bench/Measures.h"
#include "link/trace/LinkTrace.h"
#include "sim/AdapterStandIn.h"
#include "tests/transport/TransportFixture.h"

#include <QTemporaryDir>

namespace {

// The console's median may exceed the reference host's by this factor and still meet the goal:
// against a host median of 9.50 ms, anything up to 9.69 ms passes. The goal's text in
// MeasureExchange says the same 2% in words, so the two change together.
constexpr double kGoalRatio = 1.02;

// Wall time is kept for each exchange, so that a median and a percentile can be taken; processor
// time is only an average over the whole run.
struct ExchangeTimes {
    QVector<double> ms;
    double cpuPerExchangeUs = 0;
};

// Runs the exchanges on the calling thread, each started as soon as the one before has its reply.
// The first failure ends the run, numbered from 1 in the error, and leaves cpuPerExchangeUs as it
// was. The count must be above zero, since the average divides by it.
bool TimeExchanges(CKorvoRS232CControlDlg& console, int count, ExchangeTimes& result, QString* error)
{
    const QString query = QStringLiteral("%X");
    result.ms.clear();
    // Room for every result is made before the processor clock is read, so that no append has to
    // grow the vector inside the measured loop.
    result.ms.reserve(count);
    const qint64 cpuStart = Measure::ThreadCpuNs();
    for (int i = 0; i < count; ++i) {
        QByteArray reply;
        const qint64 start = Measure::WallNs();
        // The reply is awaited only if the command went out, and the wall time spans both.
        if (!TransportProbe::SendCommand(console, query) || !TransportProbe::ReceiveReply(console, reply)) {
            *error = QStringLiteral("status exchange %1 of the console failed").arg(i + 1);
            return false;
        }
        result.ms.append(Measure::Ms(Measure::WallNs() - start));
    }
    // Nanoseconds over the run become microseconds per exchange: 250,000,000 ns over 1000
    // exchanges give 250 us. The loop's own bookkeeping is included.
    result.cpuPerExchangeUs = double(Measure::ThreadCpuNs() - cpuStart) / 1e3 / count;
    return true;
}

// The same exchanges with every byte traced to a file as it happens (--trace), against the
// untraced ones just measured.
bool MeasureTracedExchange(BenchContext& context, const ExchangeTimes& untraced, QString* error)
{
    CKorvoRS232CControlDlg& console = context.console.Console();
    // Declared before the trace, so the trace is destroyed first, while the folder holding its
    // file still exists.
    QTemporaryDir folder;
    LinkTrace trace;
    if (!folder.isValid() || !trace.Open(folder.filePath(QStringLiteral("line.txt")), error))
        return false;
    console.UseLineTrace(&trace);
    ExchangeTimes traced;
    const bool measured = TimeExchanges(console, context.options.exchanges, traced, error);
    // The console was given a pointer to a local object, so the trace is taken off before any
    // return, whether or not the timing succeeded.
    console.UseLineTrace(nullptr);
    if (!measured)
        return false;
    const QString untracedName = QStringLiteral("the console untraced");
    context.table.Add(Figure::Of(QStringLiteral("exchange_traced_median"),
                                 QStringLiteral("status exchange traced, median"), QStringLiteral("ms"),
                                 Measure::Median(traced.ms), untracedName, Measure::Median(untraced.ms)));
    context.table.Add(Figure::Of(QStringLiteral("exchange_traced_cpu"),
                                 QStringLiteral("UI thread per exchange traced, back to back"), QStringLiteral("us"),
                                 traced.cpuPerExchangeUs, untracedName, untraced.cpuPerExchangeUs));
    return true;
}

// The same exchanges on a port through an adapter's stand-in in front of the reference line: at
// the 1 ms timer that low latency gives an FTDI adapter, and at its default of 16 ms. The console's
// own port is opened again afterwards.
bool MeasureExchangeThroughAdapters(BenchContext& context, const ExchangeTimes& direct, QString* error)
{
    CKorvoRS232CControlDlg& console = context.console.Console();
    CMSComm& comm = CKorvoRS232CControlDlg::LineOperations(console).Comm();
    // The map and port in use are remembered once, before the first adapter, and every turn of the
    // loop ends by going back to them.
    const PortMap directPorts = comm.GetPortMap();
    const short directPort = comm.GetCommPort();
    constexpr short kAdapterPort = 2;
    for (const int timerMs : {1, 16}) {
        AdapterStandIn adapter;
        if (!adapter.Start(context.referenceDevice, std::chrono::milliseconds(timerMs), error))
            return false;
        PortMap ports = directPorts;
        ports.Map(kAdapterPort, adapter.SlavePath());
        comm.SetPortMap(ports);
        comm.SetCommPort(kAdapterPort);
        const CommOpenResult opened = comm.SetPortOpen(true);
        ExchangeTimes through;
        const bool measured = opened.ok() && TimeExchanges(console, context.options.exchanges, through, error);
        // The way back comes before any result is looked at, so that a failed opening or timing
        // still returns the console to its own line, which the other phases use as well.
        comm.SetPortMap(directPorts);
        comm.SetCommPort(directPort);
        const CommOpenResult back = comm.SetPortOpen(true);
        // A failed opening through the adapter is reported ahead of a failed reopening. When only
        // the timing failed, TimeExchanges has already put its reason in error.
        if (!opened.ok() || !back.ok()) {
            *error = opened.ok() ? back.text : opened.text;
            return false;
        }
        if (!measured)
            return false;
        context.table.Add(Figure::Of(QStringLiteral("exchange_adapter_%1ms_median").arg(timerMs),
                                     QStringLiteral("status exchange through an adapter at %1 ms, median").arg(timerMs),
                                     QStringLiteral("ms"), Measure::Median(through.ms),
                                     QStringLiteral("the console on a direct line"), Measure::Median(direct.ms)));
    }
    return true;
}

} // namespace

std::chrono::nanoseconds StatusExchangeFloor()
{
    // Only time on the line is counted, none for either side to answer, so this is a bound to
    // compare with and not a time to expect.
    return kStatusExchangeBytes * SimEndpoint::kByteTime;
}

bool MeasureExchange(BenchContext& context, QString* error)
{
    CKorvoRS232CControlDlg& console = context.console.Console();
    const int count = context.options.exchanges;
    ExchangeTimes untraced;
    if (!TimeExchanges(console, count, untraced, error))
        return false;
    const QVector<double>& times = untraced.ms;
    const double cpuPerExchangeUs = untraced.cpuPerExchangeUs;

    // The host does as many exchanges as the console did, after it and not alongside it, on its
    // own line of the same controller.
    const std::optional<ChildReport> host =
        ChildReport::Run(QStringLiteral("reference_host"),
                         {context.referenceDevice, QStringLiteral("exchanges"), QString::number(count)}, error);
    if (!host)
        return false;
    QVector<double> hostTimes;
    for (const double ns : host->Values(QStringLiteral("exchange_ns")))
        hostTimes.append(ns / 1e6);

    const double floor = Measure::Ms(StatusExchangeFloor().count());
    const QString floorName = QStringLiteral("floor (%1 byte times)").arg(kStatusExchangeBytes);
    const QString goal = QStringLiteral("within 2% of the reference host");
    struct Statistic {
        const char* key;
        const char* name;
        double console;
        double host;
        bool goalApplies;
    };
    const Statistic statistics[] = {
        {"median", "median", Measure::Median(times), Measure::Median(hostTimes), true},
        {"p99", "99th percentile", Measure::Percentile(times, 0.99), Measure::Percentile(hostTimes, 0.99), false},
    };
    // Each statistic gives two rows, one against the floor and one against the host, with keys
    // such as exchange_median_vs_floor and exchange_p99_vs_host.
    for (const Statistic& s : statistics) {
        const QString what = QStringLiteral("status exchange, %1").arg(QLatin1String(s.name));
        const QString key = QStringLiteral("exchange_%1").arg(QLatin1String(s.key));
        context.table.Add(
            Figure::Of(key + QStringLiteral("_vs_floor"), what, QStringLiteral("ms"), s.console, floorName, floor));
        const Figure againstHost = Figure::Of(key + QStringLiteral("_vs_host"), what, QStringLiteral("ms"), s.console,
                                              QStringLiteral("reference host"), s.host);
        // The goal is the exchange's usual time; its tail is how the shared machine treated either.
        context.table.Add(s.goalApplies ? againstHost.WithGoal(goal, s.console <= kGoalRatio * s.host) : againstHost);
    }
    // Both averages are kept for the note in MeasureLongMove, which would print zeros if that
    // phase ran before this one.
    context.exchangeCpuUs = cpuPerExchangeUs;
    context.hostExchangeCpuUs = host->Value(QStringLiteral("cpu_ns")) / 1e3 / count;
    context.table.Add(Figure::Of(QStringLiteral("exchange_cpu"), QStringLiteral("UI thread per exchange, back to back"),
                                 QStringLiteral("us"), cpuPerExchangeUs, QStringLiteral("reference host"),
                                 context.hostExchangeCpuUs));
    // Both comparisons reuse the untraced times from above as their reference. The adapters come
    // last, and only if the traced run succeeded; by then the trace is off the console again.
    return MeasureTracedExchange(context, untraced, error) && MeasureExchangeThroughAdapters(context, untraced, error);
}
