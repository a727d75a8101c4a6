// A line lost while the console waits for the operator: the far end of its pseudo-terminal closed,
// as a pulled adapter hangs the line up, and the port's link to it removed, as udev removes an
// adapter's /dev/serial/by-id/ name. How soon the window shows it, from the moment the bench asked
// for the line to be pulled (so never understated); and the user-interface thread's processor time
// while the console then watches for the device to come back, against the same console idle on its
// open line just before.

#include "bench/BenchPhases.h"

#include "bench/Measures.h"
#include "console/CommandText.h"
#include "resources/resource.h"

#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr double kGoalShownMs = 100.0;
constexpr double kGoalWatchPercent = 0.1;
// Long enough for the window to have painted what it shows now; the watch is measured after it.
constexpr std::chrono::milliseconds kPainted{200};

// The share of a core the thread takes while it only waits in the event loop.
double IdleShare(std::chrono::milliseconds span)
{
    const qint64 cpu = Measure::ThreadCpuNs();
    const qint64 wall = Measure::WallNs();
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * double(Measure::ThreadCpuNs() - cpu) / double(Measure::WallNs() - wall);
}

} // namespace

bool MeasureLostLine(BenchContext& context, QString* error)
{
    const int losses = context.options.quick ? 2 : 10;
    const std::chrono::milliseconds watched{context.options.quick ? 500 : 5000};

    QVector<double> shownMs;
    double openShare = 0;
    double watchShare = 0;
    QTemporaryDir folder;
    for (int loss = 0; loss < losses; ++loss) {
        const QString link = folder.filePath(QStringLiteral("korvo-adapter-%1").arg(loss));
        BenchConsole bench;
        if (!folder.isValid() || !bench.Start(error, link))
            return false;
        auto* status = bench.Console().GetDlgItemAs<QLineEdit>(IDC_EDIT_STATUS);
        qint64 shownNs = 0;
        QObject::connect(status, &QLineEdit::textChanged, status, [&](const QString& text) {
            if (shownNs == 0 && text == KorvoText::kTransmissionError)
                shownNs = Measure::WallNs();
        });
        if (loss == 0) {
            IdleShare(kPainted);
            openShare = IdleShare(watched);
        }

        const qint64 pulledNs = Measure::WallNs();
        bench.Sim().Faults().Unplug();
        QFile::remove(link);
        if (!BenchConsole::Settle([&] { return shownNs != 0; })) {
            *error = QStringLiteral("the console did not show the line lost while it waited");
            return false;
        }
        shownMs << Measure::Ms(shownNs - pulledNs);
        if (loss == 0) {
            IdleShare(kPainted);
            watchShare = IdleShare(watched);
        }
    }

    context.table.Add(Figure::Of(QStringLiteral("lost_line_shown"),
                                 QStringLiteral("line lost while idle to the status shown, worst of %1").arg(losses),
                                 QStringLiteral("ms"), Measure::Max(shownMs), QStringLiteral("median"),
                                 Measure::Median(shownMs))
                          .WithGoal(QStringLiteral("within 100 ms"), Measure::Max(shownMs) <= kGoalShownMs));
    context.table.Add(Figure::Of(QStringLiteral("lost_line_watch_cpu"),
                                 QStringLiteral("UI thread watching for a lost device (%1 s)")
                                     .arg(double(watched.count()) / 1000.0, 0, 'f', 1),
                                 QStringLiteral("%"), watchShare, QStringLiteral("idle on an open line"), openShare)
                          .WithGoal(QStringLiteral("at most 0.1% of a core"), watchShare <= kGoalWatchPercent));
    return true;
}
