/*
 * Runs a simulated controller on a pseudo-terminal until SIGINT or SIGTERM. main blocks the two
 * signals, has OptionReader turn the command line into ProgramOptions, then sets up the endpoint:
 * faults first, then the trace file, then Start. The faults travel as functions because the
 * endpoint they act on is built only after the options have been checked. The exit status is 2 for
 * a bad command line or a trace file that cannot be opened, and 1 for other failures.
 */
#include "plain/LineProtocol.h"
#include "resources/axes.h"
#include "sim/SimEndpoint.h"
#include "sim/SimFaultOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {
constexpr int kUsageError = 2;

// The axis letters, one of which an option takes: "X or Y", "X|Y".
QString AxisChoices(const QString& between)
{
    QStringList letters;
    for (int axis = 0; axis < KorvoAxes::kCount; ++axis)
        letters << QString(QLatin1Char(KorvoAxes::kLetters[axis]));
    return letters.join(between);
}

// A fault the command line asks for, its argument read and checked, to be set on the endpoint.
using FaultSetting = std::function<void(SimFaults& faults)>;

struct ProgramOptions {
    SimEndpointConfig endpoint;
    std::vector<FaultSetting> faults;
    QString traceFile;
};

// Reads the parser's options into settings; the text of the first thing wrong, or nothing.
class OptionReader
{
public:
    explicit OptionReader(const QCommandLineParser& parser) : m_parser(parser) {}

    // Reading goes on after a bad option, but only the first error is kept and returned. Use the
    // contents of options only when the result is empty, as they may be half filled otherwise.
    std::optional<QString> Read(ProgramOptions& options)
    {
        if (!m_parser.positionalArguments().isEmpty())
            return QStringLiteral("unexpected argument '%1'").arg(m_parser.positionalArguments().first());

        SimEndpointConfig& endpoint = options.endpoint;
        endpoint.pacing = !m_parser.isSet(QStringLiteral("no-pacing"));
        if (m_parser.isSet(QStringLiteral("trace"))) {
            options.traceFile = m_parser.value(QStringLiteral("trace"));
            // main takes an empty name to mean no trace, so an empty argument has to be refused
            // here or it would be ignored without a word.
            if (options.traceFile.isEmpty())
                Error(QStringLiteral("--trace takes the name of a file"));
        }

        // A bad number is met once for each axis, yet reported once, as Error keeps the first
        // text.
        for (SimAxisConfig& axis : endpoint.model.axis) {
            Integer("cw-limit", std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), axis.cwLimit);
            Integer("ccw-limit", std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), axis.ccwLimit);
            Integer("origin", std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(),
                    axis.originSensor);
        }
        if (m_parser.isSet(QStringLiteral("absent-axis"))) {
            const QString given = m_parser.value(QStringLiteral("absent-axis"));
            const QString letter = given.toUpper();
            // The size test comes first, so that at(0) is not reached for an empty argument. 'x'
            // is looked up as 'X', while 'XY' gives -1 and the error.
            const int axis = letter.size() == 1 ? KorvoAxes::IndexOf(letter.at(0).toLatin1()) : -1;
            if (axis >= 0)
                endpoint.model.axis[axis].present = false;
            else
                Error(
                    QStringLiteral("--absent-axis takes %1, not '%2'").arg(AxisChoices(QStringLiteral(" or ")), given));
        }

        for (const SimFaultOption& fault : SimFaultOptions()) {
            if (m_parser.isSet(QLatin1String(fault.name)))
                options.faults.push_back(ReadFault(fault));
        }

        // Compared only when the options could be read, since a refused number leaves the old
        // value in place. Axis 0 speaks for the others, which were given the same options. With
        // the defaults named in the help, --ccw-limit 0 fails here, because the origin of -5000
        // lies below it. An origin exactly on a limit passes; equal limits do not.
        if (!m_error) {
            const SimAxisConfig& axis = endpoint.model.axis[0];
            if (axis.ccwLimit >= axis.cwLimit)
                Error(QStringLiteral("the CCW limit (%1) must lie below the CW limit (%2)")
                          .arg(axis.ccwLimit)
                          .arg(axis.cwLimit));
            else if (axis.originSensor < axis.ccwLimit || axis.originSensor > axis.cwLimit)
                Error(QStringLiteral("the origin (%1) must lie between the limits (%2 to %3)")
                          .arg(axis.originSensor)
                          .arg(axis.ccwLimit)
                          .arg(axis.cwLimit));
        }
        return m_error;
    }

private:
    void Error(const QString& text)
    {
        if (!m_error)
            m_error = text;
    }

    // Leaves value alone when the option is absent or its argument is refused, so the caller's
    // default stands. The bounds are inclusive; text that is no number, or one too big for 64
    // bits, clears ok. Of an option given twice, the last argument counts.
    void Integer(const char* name, qint64 lowest, qint64 highest, qint64& value)
    {
        const QString option = QLatin1String(name);
        if (!m_parser.isSet(option))
            return;
        bool ok = false;
        const qint64 read = m_parser.value(option).toLongLong(&ok);
        if (ok && read >= lowest && read <= highest)
            value = read;
        else
            Error(QStringLiteral("--%1 takes a whole number from %2 to %3, not '%4'")
                      .arg(option)
                      .arg(lowest)
                      .arg(highest)
                      .arg(m_parser.value(option)));
    }

    // The fault that the option, given on the command line, sets with its argument.
    FaultSetting ReadFault(const SimFaultOption& fault)
    {
        SimFaultOption::Value value;
        switch (fault.argument) {
        case SimFaultOption::Argument::None:
            break;
        case SimFaultOption::Argument::Delay: {
            qint64 ms = 0;
            Integer(fault.name, 0, SimFaultOption::kLongestDelay.count(), ms);
            value.time = std::chrono::milliseconds(ms);
            break;
        }
        case SimFaultOption::Argument::Text:
            value.bytes = m_parser.value(QLatin1String(fault.name)).toLatin1();
            break;
        case SimFaultOption::Argument::HostBytes: {
            qint64 count = 0;
            Integer(fault.name, 1, std::numeric_limits<int>::max(), count);
            value.count = int(count);
            break;
        }
        }
        // Copies set and value, so the function can outlive both the option's table entry and this
        // reader.
        return [set = fault.set, value](SimFaults& faults) { set(faults, value); };
    }

    const QCommandLineParser& m_parser;
    std::optional<QString> m_error;
};

void AddOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Simulated Korvo %1-axis controller on a pseudo-terminal.\n"
                       "Prints the pseudo-terminal's path on the first line and serves it until SIGINT or SIGTERM.\n"
                       "Positions are in pulses from the power-on position; every axis gets the same switches.")
            .arg(QLatin1String(KorvoAxes::kCountWord)));
    parser.addHelpOption();
    // The defaults in these texts are plain words, not read from SimEndpointConfig: change both
    // together.
    parser.addOptions({
        {QStringLiteral("no-pacing"), QStringLiteral("Answer at once instead of at 9600 baud.")},
        {QStringLiteral("cw-limit"), QStringLiteral("CW limit switch position (default 1000000)."),
         QStringLiteral("pulses")},
        {QStringLiteral("ccw-limit"), QStringLiteral("CCW limit switch position (default -1000000)."),
         QStringLiteral("pulses")},
        {QStringLiteral("origin"), QStringLiteral("Origin sensor position (default -5000)."), QStringLiteral("pulses")},
        {QStringLiteral("absent-axis"),
         QStringLiteral("Axis with no drive behind it: status 0x%1, no motion.")
             .arg(KorvoLine::kStatusAxisAbsent, 2, 16, QLatin1Char('0')),
         AxisChoices(QStringLiteral("|"))},
    });
    for (const SimFaultOption& fault : SimFaultOptions()) {
        QString help = QString::fromLatin1(fault.help);
        // The text now follows "Fault: ", so its capital goes. It must not be empty, as its first
        // character is changed.
        help[0] = help[0].toLower();
        parser.addOption({QLatin1String(fault.name), QStringLiteral("Fault: ") + help, fault.ArgumentName()});
    }
    parser.addOption({QStringLiteral("trace"), QStringLiteral("Write the line trace to this file as it happens."),
                      QStringLiteral("file")});
}

// One line on standard error, and the exit status of a bad command line.
int UsageError(QString text)
{
    // The text goes on with a bracket, so "Unknown option 'foo'." is printed without its full
    // stop.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    std::fprintf(stderr, "korvo-sim: %s (korvo-sim --help lists the options)\n", qPrintable(text));
    return kUsageError;
}
} // namespace

int main(int argc, char* argv[])
{
    // SIGINT and SIGTERM are taken from a signalfd on the event loop; blocked before any thread
    // starts, so no thread is ever interrupted by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvo-sim"));

    QCommandLineParser parser;
    AddOptions(parser);
    // parse, unlike process, leaves errors and --help to the caller, which lets a bad command line
    // end with kUsageError. showHelp exits the program.
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    ProgramOptions options;
    if (const std::optional<QString> error = OptionReader(parser).Read(options))
        return UsageError(*error);

    // signalfd delivers signals only while they stay blocked, as the mask above ensures. A stop
    // that comes before the event loop runs stays pending and is read once it does. Non-blocking,
    // so a read with nothing to fetch fails at once instead of holding up the loop.
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("korvo-sim: signalfd");
        return 1;
    }

    SimEndpoint endpoint(options.endpoint);
    // Set before Start, so that the faults are in place when the line opens.
    for (const FaultSetting& set : options.faults)
        set(endpoint.Faults());
    QString error;
    // Before the line's path is printed: whoever waits for it learns of the file first.
    if (!options.traceFile.isEmpty() && !endpoint.Trace().StreamTo(options.traceFile, &error))
        return UsageError(error);
    if (!endpoint.Start(&error)) {
        std::fprintf(stderr, "korvo-sim: cannot open a pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(endpoint.SlavePath()));
    // Into a pipe stdout is fully buffered: without the flush a program waiting for the path would
    // not get it.
    std::fflush(stdout);

    QSocketNotifier notifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [signalFd] {
        signalfd_siginfo info;
        // Only a whole record counts as a stop. Reading it also clears the descriptor, which would
        // otherwise keep waking the notifier.
        if (::read(signalFd, &info, sizeof info) == sizeof info)
            QCoreApplication::quit();
    });
    const int result = app.exec();
    endpoint.Stop();
    ::close(signalFd);
    // Asked after Stop, so that a write that failed up to then counts too. A trace cut short turns
    // a normal end into status 1.
    if (const QString lost = endpoint.Trace().StreamError(); !lost.isEmpty()) {
        std::fprintf(stderr, "korvo-sim: the line trace is incomplete: %s\n", qPrintable(lost));
        return 1;
    }
    return result;
}
