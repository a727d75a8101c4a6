// The dead-man's lease. Its renewals, counted by the console's lease as it sends them, over an
// awaited step move and a held continuous jog through the window: how often they go out, and the
// longest time between two of them, on the machine as it is and with every processor kept busy.
// Then a console of its own process (frozen_console, on a line of a simulated controller of the
// bench's) stopped with SIGSTOP during an awaited step move and during a held jog: the time from
// the freeze to the controller taking the first byte of E, read off the controller's trace.

#include "bench/BenchPhases.h"

#include "bench/Measures.h"
#include "plain/GuardianProtocol.h"
#include "resources/resource.h"
#include "tests/app/BusyMachine.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// The first E within this of the freeze, whatever the console was doing.
constexpr double kFrozenToStopGoalMs = 1000;
constexpr int kPatienceMs = 20'000;

struct Renewals {
    double count = 0;
    double seconds = 0;
    double longestGapMs = 0;

    void Add(const CMotionLease::Renewals& renewals, qint64 wallNs)
    {
        count += double(renewals.count);
        seconds += double(wallNs) / 1e9;
        longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(renewals.longestGap).count());
    }
};

// An awaited step move, then a continuous jog held as long, through the window; the lease's
// renewals over both. Each holds the lease once, from its command until the axis stands.
bool MoveUnderLease(BenchContext& context, Renewals& renewals, QString* error)
{
    BenchConsole& bench = context.console;
    const CMSComm& comm = bench.Console().Comm();

    bench.Click(IDC_RADIO_STEP);
    bench.Type(IDC_EDIT_PULSE, QString::number(context.options.longMovePulses));
    qint64 start = Measure::WallNs();
    bench.Press(IDC_BUTTON_PLUS);
    bench.Release(IDC_BUTTON_PLUS);
    // The release is handled here, and with it the whole wait for the end of the move.
    QCoreApplication::processEvents();
    if (bench.Sim().IsMoving(0)) {
        *error = QStringLiteral("the console did not await the end of the step move");
        return false;
    }
    const qint64 stepNs = Measure::WallNs() - start;
    renewals.Add(comm.Lease().GetRenewals(), stepNs);

    bench.Click(IDC_RADIO_CONTINUOUS);
    start = Measure::WallNs();
    bench.Press(IDC_BUTTON_PLUS);
    BenchConsole::Settle([&] { return Measure::WallNs() - start >= stepNs; });
    bench.Release(IDC_BUTTON_PLUS);
    const auto stood = [&] { return !bench.Sim().IsMoving(0) && bench.Console().IsDlgItemEnabled(IDC_BUTTON_PLUS); };
    if (!BenchConsole::Settle(stood)) {
        *error = QStringLiteral("the held jog did not stop");
        return false;
    }
    renewals.Add(comm.Lease().GetRenewals(), Measure::WallNs() - start);
    return true;
}

SimEndpointConfig PacedTracedLine()
{
    SimEndpointConfig config;
    config.pacing = true;
    config.keepTrace = true;
    return config;
}

QByteArray Sent(SimEndpoint& line)
{
    QByteArray sent;
    for (const TraceEntry& entry : line.Trace().Entries()) {
        if (entry.direction == TraceDirection::HostToController)
            sent += char(entry.byte);
    }
    return sent;
}

// A console of its own process moving the axis of a line of its own, stopped: the freeze to the
// controller taking the guardian's first byte of E, in ms.
bool FreezeOnce(bool step, int pulses, double& frozenToStopMs, QString* error)
{
    SimEndpoint line(PacedTracedLine());
    QTemporaryDir state;
    if (!line.Start(error) || !state.isValid())
        return false;
    QProcess console;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // What the guardian keeps for the next start goes with the run.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    console.setProcessEnvironment(environment);
    // The guardian's account of the stop, on the console's standard error, is not the bench's.
    console.setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments{QStringLiteral(KORVO_GUARDIAN_PROGRAM), line.SlavePath()};
    if (step)
        arguments << QStringLiteral("step") << QString::number(pulses);
    else
        arguments << QStringLiteral("jog");
    console.start(QCoreApplication::applicationDirPath() + QStringLiteral("/frozen_console"), arguments);

    // Frozen in the middle of the move: an awaited step after a few of its polls, a held jog after
    // its first refresh.
    const bool moving = BenchConsole::Settle(
        [&] { return line.IsMoving(0) && Sent(line).count("%X\r") >= (step ? 4 : 2); }, kPatienceMs);
    if (!moving) {
        console.kill();
        console.waitForFinished();
        *error = QStringLiteral("the console of its own process did not start the move");
        return false;
    }
    const qint64 frozenAt = line.NowNs();
    ::kill(pid_t(console.processId()), SIGSTOP);
    const bool ended = console.waitForFinished(kPatienceMs);
    const bool stopped = ended && BenchConsole::Settle([&] { return !line.IsMoving(0); }, kPatienceMs);
    if (!stopped) {
        ::kill(pid_t(console.processId()), SIGKILL);
        console.waitForFinished();
        *error = QStringLiteral("the guardian did not end the frozen console and stop its axis");
        return false;
    }
    for (const TraceEntry& entry : line.Trace().Entries()) {
        if (entry.direction == TraceDirection::HostToController && entry.byte == 'E' && entry.timeNs >= frozenAt) {
            frozenToStopMs = Measure::Ms(entry.timeNs - frozenAt);
            // The guardian's stop ends with the position; the line goes once it is read.
            BenchConsole::Settle([&] {
                const QVector<TraceEntry> entries = line.Trace().Entries();
                return Sent(line).endsWith("?X\r") && entries.constLast().direction == TraceDirection::ControllerToHost
                       && entries.constLast().byte == '\r';
            });
            return true;
        }
    }
    *error = QStringLiteral("no E on the line after the freeze");
    return false;
}

} // namespace

bool MeasureLease(BenchContext& context, QString* error)
{
    Renewals quiet;
    if (!MoveUnderLease(context, quiet, error))
        return false;
    Renewals busy;
    {
        const BusyMachine every;
        if (!MoveUnderLease(context, busy, error))
            return false;
    }

    QVector<double> frozenToStop;
    for (int run = 0; run < context.options.freezes; ++run) {
        for (const bool step : {true, false}) {
            double ms = 0;
            if (!FreezeOnce(step, context.options.freezePulses, ms, error))
                return false;
            frozenToStop.append(ms);
        }
    }

    const double renewal = double(GuardianProtocol::kLeaseRenewal.count());
    const double leaseTime = double(GuardianProtocol::kLeaseTime.count());
    context.table.Add(Figure::Of(
        QStringLiteral("lease_renewals_per_second"),
        QStringLiteral("lease renewals during a move (%1 s of a step and a jog)").arg(quiet.seconds, 0, 'f', 1),
        QStringLiteral("/s"), quiet.count / quiet.seconds, QStringLiteral("one per renewal period"), 1000.0 / renewal));
    context.table.Add(Figure::Of(QStringLiteral("lease_gap_worst"), QStringLiteral("longest gap between two renewals"),
                                 QStringLiteral("ms"), quiet.longestGapMs, QStringLiteral("renewal period"), renewal));
    context.table.Add(
        Figure::Of(
            QStringLiteral("lease_gap_busy_worst"),
            QStringLiteral("longest gap between two renewals, every core busy (%1 s)").arg(busy.seconds, 0, 'f', 1),
            QStringLiteral("ms"), busy.longestGapMs, QStringLiteral("lease time"), leaseTime)
            .WithGoal(QStringLiteral("well within the lease time"), busy.longestGapMs < leaseTime / 2));
    const QString runs = QStringLiteral("%1 steps and %1 jogs").arg(context.options.freezes);
    context.table.Add(Figure::Of(QStringLiteral("frozen_to_e_median"),
                                 QStringLiteral("console frozen to the first byte of E, median (%1)").arg(runs),
                                 QStringLiteral("ms"), Measure::Median(frozenToStop), QStringLiteral("lease time"),
                                 leaseTime));
    const double worst = Measure::Max(frozenToStop);
    context.table.Add(Figure::Of(QStringLiteral("frozen_to_e_worst"),
                                 QStringLiteral("console frozen to the first byte of E, worst (%1)").arg(runs),
                                 QStringLiteral("ms"), worst, QStringLiteral("lease time"), leaseTime)
                          .WithGoal(QStringLiteral("within 1 s"), worst <= kFrozenToStopGoalMs));
    return true;
}
