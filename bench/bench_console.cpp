// Prints what the console costs on a 9600-baud line to the simulated controller: the time of one
// status exchange, the rate of the motion wait's polls, and the processor time the user-interface
// thread burns while it waits for bytes (silent controller, motion wait).

#include "console/KorvoRS232CControlDlg.h"
#include "framework/DataExchange.h"
#include "resources/resource.h"
#include "sim/SimEndpoint.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Figures {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

template <class Action>
Figures Measure(Action action)
{
    QElapsedTimer wall;
    const double cpuStart = ThreadCpuSeconds();
    wall.start();
    action();
    return {double(wall.nsecsElapsed()) / 1e9, ThreadCpuSeconds() - cpuStart};
}

int CountOf(const QByteArray& bytes, const QByteArray& what)
{
    return bytes.count(what);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);

    SimEndpoint simulator;  // paced like a real 9600-baud line
    QString error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "simulated controller: %s\n", qPrintable(error));
        return 1;
    }
    PortMap ports;
    ports.Map(1, simulator.SlavePath());
    CKorvoRS232CControlDlg console;
    console.SetValidationReporter([](QWidget*, const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); });
    console.UsePortMap(ports);

    const Figures start = Measure([&] { console.Create(); });
    std::printf("initialisation with the axis refresh (X, %%X, ?X): %.1f ms\n", start.wallSeconds * 1e3);

    // Axis refreshes: three exchanges each, one of them a status query.
    constexpr int kRefreshes = 20;
    auto* axisList = console.GetDlgItemAs<QComboBox>(IDC_COMBO_AXIS);
    const Figures refresh = Measure([&] {
        for (int i = 0; i < kRefreshes; ++i) {
            console.SetCurSel(IDC_COMBO_AXIS, 0);
            emit axisList->activated(0);
        }
    });
    std::printf("axis refresh: %.1f ms each, processor %.0f%% of the wait\n", refresh.wallSeconds * 1e3 / kRefreshes,
                100.0 * refresh.cpuSeconds / refresh.wallSeconds);

    // A step move of 4000 pulses at 2000 pps: the wait polls status without pause.
    console.GetDlgItemAs<QAbstractButton>(IDC_RADIO_STEP)->click();
    console.GetDlgItemAs<QLineEdit>(IDC_EDIT_PULSE)->setText(QStringLiteral("4000"));
    simulator.Trace().Clear();
    QWidget* plus = console.GetDlgItem(IDC_BUTTON_PLUS);
    const QPoint at = plus->mapTo(&console, plus->rect().center());
    const Figures wait = Measure([&] {
        QTest::mousePress(console.windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(console.windowHandle(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    });
    const QByteArray sent = simulator.Trace().HostBytes();
    const int polls = CountOf(sent, "%X\r");
    std::printf("step move of 4000 pulses: %.2f s awaited, %d status polls (%.0f a second), %d refreshes, "
                "processor %.1f%%\n",
                wait.wallSeconds, polls, polls / wait.wallSeconds, CountOf(sent, "?X\r"),
                100.0 * wait.cpuSeconds / wait.wallSeconds);

    // A silent controller: the command's window runs out with nothing to read.
    simulator.Faults().SetSilent(true);
    const Figures silent = Measure([&] {
        console.SetCurSel(IDC_COMBO_AXIS, 0);
        emit axisList->activated(0);
    });
    std::printf("refresh against a silent controller: %.2f s, processor %.1f%%\n", silent.wallSeconds,
                100.0 * silent.cpuSeconds / silent.wallSeconds);

    console.EndDialog(IDCANCEL);
    return 0;
}
