// A controller that answers nothing: the command's window (its first character never
// acknowledged) and a query's reply window (the query acknowledged, the reply never sent), each
// awaited to its end by the console, against the reference host blocked in poll() as long.

#include "bench/BenchPhases.h"

#include "bench/ChildProgram.h"
#include "bench/Measures.h"
#include "resources/resource.h"
#include "tests/console/ScaledSecondClock.h"
#include "tests/transport/TransportFixture.h"

namespace {

constexpr double kGoalPercent = 0.5;
// The short run's windows: a "second" of the whole-second clock this long.
constexpr std::chrono::milliseconds kShortSecond{100};

struct Span {
    qint64 cpuNs = 0;
    qint64 wallNs = 0;
};

template <class Action>
Span Measured(Action action)
{
    const qint64 cpu = Measure::ThreadCpuNs();
    const qint64 wall = Measure::WallNs();
    action();
    return {Measure::ThreadCpuNs() - cpu, Measure::WallNs() - wall};
}

} // namespace

bool MeasureSilentController(BenchContext& context, QString* error)
{
    CKorvoRS232CControlDlg& console = context.console.Console();
    SimFaults& faults = context.console.Sim().Faults();
    ScaledSecondClock shortSeconds(kShortSecond);
    if (context.options.scaledWindows)
        console.UseClock(&shortSeconds);

    // The reply window first: a silent controller leaves the command's first character in its
    // buffer, and nothing after that phase is sent to it.
    faults.SetNoReply(true);
    QByteArray reply;
    bool sent = TransportProbe::SendCommand(console, QStringLiteral("%X"));
    const Span replyWindow = Measured([&] { sent = sent && !TransportProbe::ReceiveReply(console, reply); });
    faults.SetNoReply(false);
    // The missed reply took the link down; opening the port again brings it back.
    context.console.Choose(IDC_COMBO_COMMPORT, 0);

    faults.SetSilent(true);
    bool silent = true;
    const Span commandWindow = Measured([&] { silent = !TransportProbe::SendCommand(console, QStringLiteral("%X")); });
    console.UseClock(nullptr);
    if (!sent || !silent || !console.IsLinkOk()) {
        *error = QStringLiteral("the console did not wait out the windows of a silent controller");
        return false;
    }

    // The reference host against a silent controller of its own, blocked as long in all.
    SimEndpoint silentLine;
    if (!silentLine.Start(error))
        return false;
    silentLine.Faults().SetSilent(true);
    const qint64 wallNs = replyWindow.wallNs + commandWindow.wallNs;
    const std::optional<ChildReport> host = ChildReport::Run(
        QStringLiteral("reference_host"),
        {silentLine.SlavePath(), QStringLiteral("silent"), QString::number(wallNs / 1'000'000)}, error);
    if (!host)
        return false;

    const double share = 100.0 * double(replyWindow.cpuNs + commandWindow.cpuNs) / double(wallNs);
    const double hostShare = 100.0 * host->Value(QStringLiteral("cpu_ns")) / host->Value(QStringLiteral("wall_ns"));
    context.table.Add(Figure::Of(QStringLiteral("silent_cpu_share"),
                                 QStringLiteral("UI thread in the windows of a silent controller (%1 s)")
                                     .arg(double(wallNs) / 1e9, 0, 'f', 2),
                                 QStringLiteral("%"), share, QStringLiteral("reference host blocked in poll()"),
                                 hostShare)
                          .WithGoal(QStringLiteral("at most 0.5% of a core"), share <= kGoalPercent));
    return true;
}
