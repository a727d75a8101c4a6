#pragma once

#include "link/PortMap.h"

#include <QString>
#include <QStringList>

// What the command line asks of the console. The console itself keeps no configuration; the
// options only say where its serial ports are.
struct ConsoleOptions {
    PortMap ports;
    bool simulate = false;
};

enum class CommandLineOutcome {
    Run,        // start the console with the options
    Exit,       // help or version printed; exit 0
    UsageError, // a bad option; the message says what; exit 2
};

struct ParsedCommandLine {
    CommandLineOutcome outcome = CommandLineOutcome::Run;
    ConsoleOptions options;
    QString message;  // help or version text, or the error
};

// arguments[0] is the program's name.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);
