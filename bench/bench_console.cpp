// What the console costs on a line paced like 9600 baud to the simulated controller, each figure
// held against a reference measured in the same run: a floor computed from the bytes on the line,
// a minimal host on termios and poll() (reference_host), or a bare Qt dialog (bare_dialog).
//
//   bench_console [--quick]
//
// --quick runs every phase briefly: it shows that the bench works, not what the console costs.
// The bench runs offscreen unless QT_QPA_PLATFORM names another platform.

#include "bench/BenchPhases.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

using Phase = bool (*)(BenchContext&, QString*);

} // namespace

BenchOptions BenchOptions::Quick()
{
    BenchOptions options;
    options.quick = true;
    options.exchanges = 30;
    options.longMovePulses = 400;
    options.longMoves = 1;
    options.releases = 4;
    options.startups = 1;
    options.memoryOperations = 20;
    options.scaledWindows = true;
    options.freezes = 1;
    return options;
}

int main(int argc, char* argv[])
{
    const bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 2 || (argc == 2 && !quick)) {
        std::fprintf(stderr, "usage: %s [--quick]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    // The reference host gets a line of its own to the same simulated controller: the console
    // holds its port against every other program.
    SimEndpoint referenceLine;
    BenchConsole bench;
    QString error;
    if (!referenceLine.Start(&error) || !bench.Start(&error)) {
        std::fprintf(stderr, "bench_console: %s\n", qPrintable(error));
        return 1;
    }

    FigureTable table;
    BenchContext context{quick ? BenchOptions::Quick() : BenchOptions(), bench, referenceLine.SlavePath(), table};
    const Phase phases[] = {MeasureExchange, MeasureLongMove,         MeasureRelease,  MeasureLease,
                            MeasureMemory,   MeasureSilentController, MeasureLostLine, MeasureStartup};
    for (const Phase phase : phases) {
        if (!phase(context, &error)) {
            std::fprintf(stderr, "bench_console: %s\n", qPrintable(error));
            return 1;
        }
    }
    table.Print(stdout);
    return 0;
}
