// A long step move awaited through the window: the wait polls the status back to back, the
// refresh ticks add a status and a position query at every refresh period. The same move awaited
// by the reference host, which only polls.

#include "bench/BenchPhases.h"

#include "bench/ChildProgram.h"
#include "bench/Measures.h"
#include "resources/resource.h"

#include <QCoreApplication>

namespace {

constexpr double kCpuPerExchangeGoal = 1.1; // times the reference host's
// Share of the wait's wall time that the UI thread may spend on the processor: in a wait of 10 s,
// 200 ms.
constexpr double kCpuShareGoalPercent = 2.0;
// The guardian's own memory, beyond the program and the libraries it shares.
constexpr double kGuardianOwnGoalKiB = 1024;

// What one move yields: many poll periods, but a single average of processor time over the whole
// wait.
struct MoveFigures {
    QVector<double> pollPeriodsMs; // consecutive wait polls only
    double cpuPerExchangeUs = 0;
    double cpuPercent = 0;
};

// Makes one step move with the plus button and takes its figures, first from the clocks around the
// wait and then from the record of the line. The caller must have chosen step mode and typed the
// pulses. It fails, with the reason in error, if the wait did not run to its end or the record
// does not show it.
bool AwaitOneMove(BenchConsole& bench, MoveFigures& figures, QString* error)
{
    CKorvoRS232CControlDlg& console = bench.Console();
    // With the record emptied here, the move command must be its first exchange, which the check
    // further down relies on.
    bench.ClearLine();
    bench.Press(IDC_BUTTON_PLUS);
    // The press is handled before the clocks are read, so that its cost stays out of the wait's
    // figures.
    QCoreApplication::processEvents();

    const qint64 cpuStart = Measure::ThreadCpuNs();
    const qint64 wallStart = Measure::WallNs();
    bench.Release(IDC_BUTTON_PLUS);
    // The release is handled here, and with it the whole wait for the end of the move.
    QCoreApplication::processEvents();
    // Both clocks are read as soon as the events are handled, before the checks and the reading of
    // the line can add to them.
    const qint64 cpu = Measure::ThreadCpuNs() - cpuStart;
    const qint64 wall = Measure::WallNs() - wallStart;

    // A button enabled again and an axis at rest show that the whole wait ran inside
    // processEvents. Had the console returned early, the clocks would cover only part of the move.
    if (!console.IsDlgItemEnabled(IDC_BUTTON_PLUS) || bench.Sim().IsMoving(0)) {
        *error = QStringLiteral("the console did not await the end of the step move");
        return false;
    }
    const QVector<Exchange> x = bench.Line().exchanges;
    // An empty record gives -1, and the test below then stops before it indexes the list.
    const int step = x.isEmpty() ? -1 : 0;
    if (step < 0 || !x[step].command.startsWith("XP")) {
        *error = QStringLiteral("the line does not begin with the step move command");
        return false;
    }
    const WaitReading wait = ReadWait(x, step + 1, 'X');
    if (!wait.ended) {
        *error = QStringLiteral("the line does not show the wait to its end");
        return false;
    }
    // Only polls that are direct neighbours on the line give a period, measured from start to
    // start. With polls at exchanges 3, 4 and 7, the pair 3 and 4 counts; between 4 and 7 lie
    // other queries, such as those of a refresh, whose time would pass for a slow poll.
    for (int i = 1; i < wait.polls.size(); ++i) {
        if (wait.polls[i] == wait.polls[i - 1] + 1)
            figures.pollPeriodsMs.append(Measure::Ms(x[wait.polls[i]].startNs - x[wait.polls[i - 1]].startNs));
    }
    // Every exchange after the move command counts here, the refresh's queries as well as the
    // polls, because the processor time covers them all. With the command at 0 and the end at 101,
    // that makes 100.
    const int queries = wait.end - (step + 1);
    figures.cpuPerExchangeUs = double(cpu) / 1e3 / queries;
    // For example, 150 ms of processor time in a wait of 10 s is 1.5%.
    figures.cpuPercent = 100.0 * double(cpu) / double(wall);
    return true;
}

} // namespace

// Takes the console's moves and the host's in turn, then adds the rows for poll period, processor
// time and the guardian. Mode and pulses are set once and hold for all of the console's moves.
bool MeasureLongMove(BenchContext& context, QString* error)
{
    BenchConsole& bench = context.console;
    bench.Click(IDC_RADIO_STEP);
    bench.Type(IDC_EDIT_PULSE, QString::number(context.options.longMovePulses));

    // The guardian of the line waits through every move beside the console.
    const qint64 guardian = bench.Console().Comm().Guardian().Pid();
    // These two are totals over all the moves, unlike the figures below them, of which a median is
    // taken.
    double guardianCpuMs = 0;
    double consoleCpuMs = 0;

    // The console's moves and the reference host's take turns, so that both meet the machine in
    // the same state: on a shared machine the processor time of a thread that sleeps and wakes
    // a hundred times a second drifts by far more than the difference between the two.
    QVector<double> periods;
    // One value per move, so that the median keeps a single disturbed move from deciding the
    // result. The poll periods are pooled over all moves instead.
    QVector<double> cpuPerExchange;
    QVector<double> cpuPercent;
    QVector<double> hostPeriods;
    QVector<double> hostCpuPerExchange;
    QVector<double> hostCpuPercent;
    for (int run = 0; run < context.options.longMoves; ++run) {
        // The guardian and the UI thread are read around the same span, the console's move alone,
        // so their totals can be set side by side and the host's turn counts in neither.
        const qint64 guardianCpuStart = Measure::ProcessCpuNs(guardian);
        const qint64 consoleCpuStart = Measure::ThreadCpuNs();
        MoveFigures figures;
        if (!AwaitOneMove(bench, figures, error))
            return false;
        guardianCpuMs += Measure::Ms(Measure::ProcessCpuNs(guardian) - guardianCpuStart);
        consoleCpuMs += Measure::Ms(Measure::ThreadCpuNs() - consoleCpuStart);
        periods += figures.pollPeriodsMs;
        cpuPerExchange.append(figures.cpuPerExchangeUs);
        cpuPercent.append(figures.cpuPercent);

        // The host awaits a move of the same number of pulses, on its own line, once the console's
        // move is over.
        const std::optional<ChildReport> host = ChildReport::Run(
            QStringLiteral("reference_host"),
            {context.referenceDevice, QStringLiteral("await"), QString::number(context.options.longMovePulses)}, error);
        if (!host)
            return false;
        for (const double ns : host->Values(QStringLiteral("poll_period_ns")))
            hostPeriods.append(ns / 1e6);
        const double cpu = host->Value(QStringLiteral("cpu_ns"));
        // The host reports totals for its run, so they are divided here: 24,000,000 ns over 100
        // exchanges are 240 us each.
        hostCpuPerExchange.append(cpu / 1e3 / host->Value(QStringLiteral("exchanges")));
        hostCpuPercent.append(100.0 * cpu / host->Value(QStringLiteral("wall_ns")));
    }

    const double period = Measure::Median(periods);
    const QString what = QStringLiteral("wait's poll period, long step move");
    context.table.Add(Figure::Of(QStringLiteral("wait_poll_period_vs_floor"), what, QStringLiteral("ms"), period,
                                 QStringLiteral("floor (%1 byte times)").arg(kStatusExchangeBytes),
                                 Measure::Ms(StatusExchangeFloor().count())));
    context.table.Add(Figure::Of(QStringLiteral("wait_poll_period_vs_host"), what, QStringLiteral("ms"), period,
                                 QStringLiteral("reference host"), Measure::Median(hostPeriods)));

    const double perExchange = Measure::Median(cpuPerExchange);
    const double hostPerExchange = Measure::Median(hostCpuPerExchange);
    context.table.Add(Figure::Of(QStringLiteral("wait_cpu_per_exchange"),
                                 QStringLiteral("UI thread awaiting a move, per exchange"), QStringLiteral("us"),
                                 perExchange, QStringLiteral("reference host"), hostPerExchange)
                          .WithGoal(QStringLiteral("at most 1.1 times the reference host"),
                                    perExchange <= kCpuPerExchangeGoal * hostPerExchange));
    // The same condition as the goal above, turned round, so the explanation appears only when the
    // goal is missed. With the host at 200 us, a console at 215 us passes and one at 230 us gets
    // the note.
    if (perExchange > kCpuPerExchangeGoal * hostPerExchange)
        context.table.Note(
            QStringLiteral("awaiting a move, an exchange costs the console %1 us and the reference host %2 us; back to "
                           "back, without the wait around them, %3 us and %4 us. The rest is the wait's own: the "
                           "window's repaints (every control greyed at the start of the move and back at its end, "
                           "the position at every refresh), the events it handles between two polls, and the "
                           "lease's renewals. Each exchange also looks at the driver three times more than the "
                           "reference host, so that a line lost in between is noticed at once.")
                .arg(perExchange, 0, 'f', 0)
                .arg(hostPerExchange, 0, 'f', 0)
                .arg(context.exchangeCpuUs, 0, 'f', 0)
                .arg(context.hostExchangeCpuUs, 0, 'f', 0));
    const double share = Measure::Median(cpuPercent);
    context.table.Add(Figure::Of(QStringLiteral("wait_cpu_share"), QStringLiteral("UI thread awaiting a move"),
                                 QStringLiteral("%"), share, QStringLiteral("reference host"),
                                 Measure::Median(hostCpuPercent))
                          .WithGoal(QStringLiteral("at most 2% of a core"), share <= kCpuShareGoalPercent));

    context.table.Add(Figure::Of(QStringLiteral("guardian_cpu"),
                                 QStringLiteral("guardian's processor time awaiting the moves"), QStringLiteral("ms"),
                                 guardianCpuMs, QStringLiteral("the console's UI thread"), consoleCpuMs));
    context.table.Add(Figure::Of(QStringLiteral("guardian_resident"), QStringLiteral("guardian's resident set"),
                                 QStringLiteral("KiB"), double(Measure::ResidentKiBOf(guardian)),
                                 QStringLiteral("the console's"), double(Measure::ResidentKiB())));
    // A resident set also counts pages of program and library files that processes can share, so
    // the goal is held against the anonymous pages only. They are read once, after the last move.
    const double guardianOwn = double(Measure::AnonymousResidentKiBOf(guardian));
    context.table.Add(Figure::Of(QStringLiteral("guardian_own_memory"),
                                 QStringLiteral("guardian's own memory (anonymous)"), QStringLiteral("KiB"),
                                 guardianOwn, QStringLiteral("the console's"),
                                 double(Measure::AnonymousResidentKiBOf(QCoreApplication::applicationPid())))
                          .WithGoal(QStringLiteral("well under 1 MiB"), guardianOwn < kGuardianOwnGoalKiB));
    return true;
}
