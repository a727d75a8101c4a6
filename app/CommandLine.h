#pragma once

#include "link/PortMap.h"

#include <QString>
#include <QStringList>

// What the command line asks of the console. The console itself keeps no configuration; the
// options only say where its serial ports are and whether the line is traced.
struct ConsoleOptions {
    PortMap ports; // the --port mappings, which win over the port map file
    bool simulate = false;
    bool listPorts = false;
    QString traceFile;       // empty: no trace
    QString guardianProgram; // started beside every real line; empty: none
};

enum class CommandLineOutcome {
    Run,        // start the console with the options
    Exit,       // help or version printed; exit 0
    UsageError, // a bad option; the message, one line, says what; exit 2
};

struct ParsedCommandLine {
    CommandLineOutcome outcome = CommandLineOutcome::Run;
    ConsoleOptions options;
    QString message; // help or version text, or the error
};

// arguments[0] is the program's name. A relative --port device is taken from the working folder.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

// What --version prints: the version information's names and numbers.
QString VersionText();
