#pragma once

#include "link/portmap/PortMap.h"

#include <QString>
#include <QStringList>

// What the command line asks of the console: where its serial ports are, whether the line is
// traced, and whether the settings of the axes are used.
struct ConsoleOptions {
    PortMap ports; // the --port mappings, which win over the port map file
    bool simulate = false;
    bool listPorts = false;
    QString traceFile;       // empty: no trace
    bool noSettings = false; // the axis settings file is neither read nor written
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
