#pragma once

#include "bench/BenchConsole.h"
#include "bench/Figures.h"

#include <QString>

#include <chrono>

// How much of each the bench does: the full run for the figures, a short one that proves the
// bench works.
struct BenchOptions {
    bool quick = false;
    int exchanges = 1000;        // single status exchanges, of the console and of the reference host
    int longMovePulses = 4000;   // pulses of the long step move whose wait is measured
    int longMoves = 5;           // long moves, the median of which is taken
    int releases = 40;           // jog releases at phases of the refresh
    int startups = 5;            // start-ups of each program, the median of which is taken
    int memoryOperations = 1000; // jogs, and step moves, counted for the memory per operation
    bool scaledWindows = false;  // the silent controller's windows on a clock of short seconds
    int freezes = 5;             // consoles frozen during a step move, and as many during a jog
    int freezePulses = 200000;   // a step move that outlasts the freeze by far

    static BenchOptions Quick();
};

// What every phase works with: the console on its paced line, the device of a second line of the
// same simulated controller for the reference host, and the table the figures go into.
struct BenchContext {
    BenchOptions options;
    BenchConsole& console;
    QString referenceDevice;
    FigureTable& table;
    // Processor time of one exchange back to back, in microseconds, for the closing note.
    double exchangeCpuUs = 0;
    double hostExchangeCpuUs = 0;
};

// Each phase measures some of the figures and adds them to the table; false, with the reason in
// error, when it could not measure.
bool MeasureExchange(BenchContext& context, QString* error);
bool MeasureLongMove(BenchContext& context, QString* error);
bool MeasureRelease(BenchContext& context, QString* error);
bool MeasureLease(BenchContext& context, QString* error);
bool MeasureMemory(BenchContext& context, QString* error);
bool MeasureSilentController(BenchContext& context, QString* error);
bool MeasureLostLine(BenchContext& context, QString* error);
bool MeasureStartup(BenchContext& context, QString* error);

// The floor of a status exchange: the bytes the line must carry, one byte time each.
constexpr int kStatusExchangeBytes = 9;
std::chrono::nanoseconds StatusExchangeFloor();
