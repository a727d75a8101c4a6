#include "app/CommandLine.h"

#include "resources/version.h"

#include <QCommandLineParser>

namespace {

QString HelpText(const QString& program)
{
    return QStringLiteral(
               "Usage: %1 [options]\n"
               "Operator console for the Korvo two-axis pulse motion controller on a serial line.\n"
               "\n"
               "Options:\n"
               "  --port N=DEVICE  use DEVICE as serial port N (1 to 5); repeatable.\n"
               "                   By default port N is /dev/ttyS<N-1>.\n"
               "  --simulate       attach a simulated controller to port 1.\n"
               "  -h, --help       show this help and exit.\n"
               "  -v, --version    show the version and exit.\n")
        .arg(program);
}

QString Usage(const QString& program, const QString& problem)
{
    return QStringLiteral("%1: %2\nTry '%1 --help' for more information.").arg(program, problem);
}

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments)
{
    ParsedCommandLine parsed;
    const QString program = arguments.isEmpty() ? QStringLiteral("korvo-console") : arguments.first();

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption portOption(QStringLiteral("port"), {}, QStringLiteral("N=DEVICE"));
    const QCommandLineOption simulateOption(QStringLiteral("simulate"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({portOption, simulateOption, helpOption, versionOption});

    if (!parser.parse(arguments)) {
        parsed.outcome = CommandLineOutcome::UsageError;
        parsed.message = Usage(program, parser.errorText());
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty()) {
        parsed.outcome = CommandLineOutcome::UsageError;
        parsed.message = Usage(program, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
        return parsed;
    }
    if (parser.isSet(helpOption)) {
        parsed.outcome = CommandLineOutcome::Exit;
        parsed.message = HelpText(program);
        return parsed;
    }
    if (parser.isSet(versionOption)) {
        parsed.outcome = CommandLineOutcome::Exit;
        parsed.message = QStringLiteral("%1 %2\n").arg(QStringLiteral(KORVO_INTERNAL_NAME), QStringLiteral(KORVO_FILE_VERSION));
        return parsed;
    }

    for (const QString& mapping : parser.values(portOption)) {
        const int equals = mapping.indexOf(u'=');
        bool numeric = false;
        const int port = equals > 0 ? mapping.left(equals).toInt(&numeric) : 0;
        const QString device = equals > 0 ? mapping.mid(equals + 1) : QString();
        if (!numeric || device.isEmpty()) {
            parsed.outcome = CommandLineOutcome::UsageError;
            parsed.message = Usage(program, QStringLiteral("--port wants N=DEVICE, not '%1'").arg(mapping));
            return parsed;
        }
        if (!parsed.options.ports.Map(port, device)) {
            parsed.outcome = CommandLineOutcome::UsageError;
            parsed.message = Usage(program, QStringLiteral("--port: there is no serial port %1; ports are 1 to 5").arg(port));
            return parsed;
        }
    }
    parsed.options.simulate = parser.isSet(simulateOption);
    return parsed;
}
