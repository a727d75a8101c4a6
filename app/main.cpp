#include "app/CommandLine.h"
#include "app/KorvoRS232CControl.h"
#include "app/PortListing.h"
#include "app/PortMapFile.h"
#include "link/trace/LinkTrace.h"
#include "link/trace/StandardError.h"
#include "resources/Resources.h"
#include "resources/version.h"
#include "sim/SimEndpoint.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

constexpr int kUsageError = 2;
constexpr int kCannotStart = 1;

bool HasDisplay()
{
    // A QApplication that cannot reach a display aborts the process, so main asks first.
    // QT_QPA_PLATFORM counts too, since it may name a platform that needs no display, such as
    // offscreen.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void SayProblem(const QString& program, const QString& problem)
{
    StandardError::Say(program + QStringLiteral(": ") + problem);
}

// The port map file's mappings under the command line's, which win. The console starts all the
// same; the operator learns which lines of the file did not count, here and in the window.
PortMap OperatorPortsSaid(const QString& program, const PortMap& commandLine, QStringList& problems)
{
    const PortMap ports = OperatorPorts(DefaultPortMapFile(), commandLine, problems);
    for (const QString& problem : problems)
        SayProblem(program, problem);
    return ports;
}

void SetUpApplication()
{
    QApplication::setApplicationName(QStringLiteral(KORVO_INTERNAL_NAME));
    QApplication::setApplicationVersion(QStringLiteral(KORVO_FILE_VERSION));
    // Lets a Wayland desktop find the desktop entry, and with it the name and icon, of the window.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVO_APP_ID));
    QApplication::setWindowIcon(LoadAppIcon());
}

// The guardian lies where the package installs it, by the same path from this program's folder
// in the build tree.
QString GuardianProgram()
{
    return QDir::cleanPath(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(KORVO_GUARDIAN_FROM_CONSOLE)));
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = QFileInfo(arguments.first()).fileName();
    // Everything the console says on standard error from here on, Qt's messages too, waits for
    // no reader.
    const StandardError standardError(program);

    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (parsed.outcome == CommandLineOutcome::Exit) {
        std::fputs(qPrintable(parsed.message), stdout);
        return 0;
    }
    if (parsed.outcome == CommandLineOutcome::UsageError) {
        StandardError::Say(parsed.message);
        return kUsageError;
    }
    ConsoleOptions options = parsed.options;
    QStringList portMapProblems;
    options.ports = OperatorPortsSaid(program, options.ports, portMapProblems);

    if (options.listPorts) {
        std::fputs(qPrintable(ListPorts(FindSerialDevices(), options.ports)), stdout);
        return 0;
    }

    LinkTrace trace;
    if (!options.traceFile.isEmpty()) {
        QString error;
        if (!trace.Open(options.traceFile, &error)) {
            SayProblem(program, QStringLiteral("--trace: cannot write %1: %2").arg(options.traceFile, error));
            return kUsageError;
        }
        theApp.UseLineTrace(&trace);
    }

    if (!HasDisplay()) {
        StandardError::Say(
            QStringLiteral("%1: no display to show the console on: neither DISPLAY nor WAYLAND_DISPLAY is "
                           "set.\nStart it from a desktop session, or under a virtual display (xvfb-run "
                           "%2 ...).")
                .arg(program, arguments.first()));
        return kCannotStart;
    }

    // Under X, Qt paints through shared memory (MIT-SHM) when the server offers it, and then waits
    // for the server before it paints a field again: on an X server that has stopped, the
    // console would block at its next refresh, before it could find the display lost and stop
    // the axis itself. Without it, painting only writes to the server's socket, whose room
    // lasts well beyond that.
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    SetUpApplication();

    std::unique_ptr<SimEndpoint> simulator;
    if (options.simulate) {
        simulator = std::make_unique<SimEndpoint>();
        QString error;
        if (!simulator->Start(&error)) {
            SayProblem(program, QStringLiteral("the simulated controller could not start: ") + error);
            return kCannotStart;
        }
        options.ports.Map(1, simulator->SlavePath(), PortOrigin::Simulator);
        StandardError::Say(QStringLiteral("Simulated controller on %1 (port 1)").arg(simulator->SlavePath()));
    }

    options.guardianProgram = GuardianProgram();
    theApp.UseOptions(options);
    theApp.UsePortMapProblems(portMapProblems);
    theApp.InitInstance();
    return theApp.ExitCode();
}
