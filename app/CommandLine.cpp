/*
 * Turns the process's arguments into a ParsedCommandLine that holds either the options to run
 * with, a text to print, or a one-line error. ParseCommandLine lets Qt split the arguments,
 * answers help and version, then checks the values of --port and --trace, and returns at the first
 * problem it meets. Nothing is printed here: the caller acts on the outcome.
 */
#include "app/CommandLine.h"

#include "app/ConfigFolder.h"
#include "app/PortMapFile.h"
#include "app/PortMapping.h"
#include "link/line/TcpAddress.h"
#include "resources/VersionInfo.h"
#include "resources/axes.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {

// Each arg call fills the lowest-numbered markers still left, so the chain must keep its order: %1
// and %2, then %3, then %4, then %5 and %6, although %5 is the second marker in the text.
QString HelpText(const QString& program)
{
    return QStringLiteral("Usage: %1 [options]\n"
                          "Operator console for the Korvo %5-axis pulse motion controller on a serial line.\n"
                          "\n"
                          "Options:\n"
                          "  --port N=DEVICE  use DEVICE as serial port N (%3 to %4); repeatable.\n"
                          "                   DEVICE is a serial device, or tcp:HOST:PORT for a serial\n"
                          "                   server's raw TCP port. By default port N is /dev/ttyS<N-1>,\n"
                          "                   unless the port map file maps it; --port wins over the file.\n"
                          "  --simulate       attach a simulated controller to port 1.\n"
                          "  --list-ports     list the serial devices and the ports they stand for, and exit.\n"
                          "  --trace FILE     write every byte on the line, time-stamped, to FILE.\n"
                          "  --no-settings    start without the axis settings: pulses, no soft limits,\n"
                          "                   nothing remembered; the settings file is neither read nor\n"
                          "                   written (for a clean test bench).\n"
                          "  -h, --help       show this help and exit.\n"
                          "  -v, --version    show the version and exit.\n"
                          "\n"
                          "Port map file: %2\n"
                          "  lines N=DEVICE, such as 1=/dev/serial/by-id/usb-... or 2=tcp:host:4001;\n"
                          "  # starts a comment.\n"
                          "Axis settings file: %6\n"
                          "  units, soft limits and what the console remembers, per axis of each line.\n")
        .arg(program, DefaultPortMapFile())
        .arg(PortMap::kFirstPort)
        .arg(PortMap::kLastPort)
        .arg(QLatin1String(KorvoAxes::kCountWord), DefaultAxisSettingsFile());
}

// A bad argument is reported in one line.
ParsedCommandLine Refused(const QString& program, const QString& problem)
{
    // The options keep their defaults, since the outcome tells the caller not to use them. Both
    // texts go in with one arg call, so a "%1" typed by the operator inside the problem is not
    // filled in turn.
    ParsedCommandLine parsed;
    parsed.outcome = CommandLineOutcome::UsageError;
    parsed.message = QStringLiteral("%1: %2 (try %1 --help)").arg(program, problem);
    return parsed;
}

// A device given relative to the working folder, as "--port 1=rel-port", is that folder's;
// the console opens it by its full path, which the port list then shows. A serial server's
// address is no path.
QString DevicePath(const QString& device)
{
    // An absolute path is returned as written. In /home/op, "rel-port" becomes /home/op/rel-port
    // and "../x" becomes /home/x; cleanPath works on the text alone and follows no links.
    if (TcpAddress::IsTcp(device) || !QDir::isRelativePath(device))
        return device;
    return QDir::cleanPath(QDir::current().absoluteFilePath(device));
}

// Qt's parser writes a sentence ("Unknown option 'x'."); in the one line it becomes a clause.
QString AsClause(QString text)
{
    if (text.endsWith(u'.'))
        text.chop(1);
    // An empty text has no first character to change.
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

QString VersionText()
{
    // The names come from the string table and the two numbers from fields of their own. A single
    // arg call fills all seven markers at once, so a percent sign in a value stays as it is.
    const VersionInfo info = LoadVersionInfo();
    return QStringLiteral("%1\n"
                          "Product version: %2\n"
                          "File version:    %3\n"
                          "Internal name:   %4\n"
                          "Original name:   %5\n"
                          "Description:     %6\n"
                          "%7\n")
        .arg(info.String(QStringLiteral("ProductName")), info.productVersion, info.fileVersion,
             info.String(QStringLiteral("InternalName")), info.String(QStringLiteral("OriginalFilename")),
             info.String(QStringLiteral("FileDescription")), info.String(QStringLiteral("LegalCopyright")));
}

ParsedCommandLine ParseCommandLine(const QStringList& arguments)
{
    // Messages name the program without its folder; the fixed name serves only an empty argument
    // list, which has no first element to read.
    const QString program =
        arguments.isEmpty() ? QStringLiteral("korvo-console") : QFileInfo(arguments.first()).fileName();

    QCommandLineParser parser;
    // Without this mode Qt reads "-port" as the short options p, o, r and t; with it, "-port"
    // means the same as "--port".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // A value name, here N=DEVICE, is what makes an option take a value; the options without one
    // are plain switches. The descriptions stay empty because HelpText writes the help itself.
    const QCommandLineOption portOption(QStringLiteral("port"), {}, QStringLiteral("N=DEVICE"));
    const QCommandLineOption simulateOption(QStringLiteral("simulate"));
    const QCommandLineOption listPortsOption(QStringLiteral("list-ports"));
    const QCommandLineOption traceOption(QStringLiteral("trace"), {}, QStringLiteral("FILE"));
    const QCommandLineOption noSettingsOption(QStringLiteral("no-settings"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions(
        {portOption, simulateOption, listPortsOption, traceOption, noSettingsOption, helpOption, versionOption});

    // parse only reports a failure, such as an unknown option or a missing value. Qt's process
    // would print its own message and end the program, bypassing Refused and the exit status the
    // caller chooses.
    if (!parser.parse(arguments))
        return Refused(program, AsClause(parser.errorText()));
    if (!parser.positionalArguments().isEmpty())
        return Refused(program, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    ParsedCommandLine parsed;
    // Help and version come after the syntax checks but before the values are read: "--help
    // --bogus" is an error, while "--help --port junk" prints the help. With both given, help
    // wins.
    if (parser.isSet(helpOption)) {
        parsed.outcome = CommandLineOutcome::Exit;
        parsed.message = HelpText(program);
        return parsed;
    }
    if (parser.isSet(versionOption)) {
        parsed.outcome = CommandLineOutcome::Exit;
        parsed.message = VersionText();
        return parsed;
    }

    ConsoleOptions& options = parsed.options;
    // This must be known before the --port loop, which tests it; the order of the two options on
    // the command line therefore does not matter.
    options.simulate = parser.isSet(simulateOption);
    options.listPorts = parser.isSet(listPortsOption);
    options.noSettings = parser.isSet(noSettingsOption);

    for (const QString& text : parser.values(portOption)) {
        const PortMappingText mapping = ReadPortMapping(text);
        if (!mapping.ok())
            return Refused(program, QStringLiteral("--port: %1").arg(mapping.problem));
        // The simulator's device is mapped to port 1 after parsing, over whatever stands there, so
        // an explicit mapping of port 1 would be lost without a word. "--simulate --port
        // 2=/dev/ttyUSB0" is accepted.
        if (options.simulate && mapping.port == 1)
            return Refused(program, QStringLiteral("--port: --simulate attaches the simulated controller to port 1; "
                                                   "map the controller to another port"));
        options.ports.Map(mapping.port, DevicePath(mapping.device), PortOrigin::CommandLine);
    }

    // All values are fetched because the parser's value function would give just the last one and
    // hide that --trace was repeated.
    const QStringList traces = parser.values(traceOption);
    if (traces.size() > 1)
        return Refused(program, QStringLiteral("--trace: one trace file at a time, not %1").arg(traces.size()));
    // "--trace=" parses with an empty value. An empty traceFile means no trace, so letting it
    // through would start the console untraced although a trace was asked for.
    if (!traces.isEmpty() && traces.first().isEmpty())
        return Refused(program, QStringLiteral("--trace: expected a FILE to write the trace to"));
    if (!traces.isEmpty())
        options.traceFile = traces.first();
    // The outcome is still the default, Run.
    return parsed;
}
