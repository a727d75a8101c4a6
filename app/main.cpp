#include "app/CommandLine.h"
#include "app/KorvoRS232CControl.h"
#include "app/PortListing.h"
#include "app/PortMapFile.h"
#include "link/LinkTrace.h"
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

bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = QFileInfo(arguments.first()).fileName();

    ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (parsed.outcome == CommandLineOutcome::Exit) {
        std::fputs(qPrintable(parsed.message), stdout);
        return 0;
    }
    if (parsed.outcome == CommandLineOutcome::UsageError) {
        std::fprintf(stderr, "%s\n", qPrintable(parsed.message));
        return kUsageError;
    }
    ConsoleOptions options = parsed.options;
    QStringList problems;
    options.ports = OperatorPorts(DefaultPortMapFile(), options.ports, problems);
    // The console still starts; the operator learns which lines of the file did not count.
    for (const QString& problem : problems)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(problem));

    if (options.listPorts) {
        std::fputs(qPrintable(ListPorts(FindSerialDevices(), options.ports)), stdout);
        return 0;
    }

    LinkTrace trace;
    if (!options.traceFile.isEmpty()) {
        QString error;
        if (!trace.Open(options.traceFile, &error)) {
            std::fprintf(stderr, "%s: --trace: cannot write %s: %s\n", qPrintable(program),
                         qPrintable(options.traceFile), qPrintable(error));
            return kUsageError;
        }
        theApp.UseLineTrace(&trace);
    }

    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "%s: no display to show the console on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
                     "Start it from a desktop session, or under a virtual display (xvfb-run %s ...).\n",
                     qPrintable(program), qPrintable(arguments.first()));
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral(KORVO_INTERNAL_NAME));
    QApplication::setApplicationVersion(QStringLiteral(KORVO_FILE_VERSION));
    // Lets a Wayland desktop find the desktop entry, and with it the name and icon, of the window.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVO_APP_ID));
    QApplication::setWindowIcon(LoadAppIcon());

    std::unique_ptr<SimEndpoint> simulator;
    if (options.simulate) {
        simulator = std::make_unique<SimEndpoint>();
        QString error;
        if (!simulator->Start(&error)) {
            std::fprintf(stderr, "%s: the simulated controller could not start: %s\n", qPrintable(program),
                         qPrintable(error));
            return 1;
        }
        options.ports.Map(1, simulator->SlavePath(), PortOrigin::Simulator);
        std::fprintf(stderr, "Simulated controller on %s (port 1)\n", qPrintable(simulator->SlavePath()));
    }

    // The guardian lies where the package installs it, by the same path from this program's folder
    // in the build tree.
    options.guardianProgram =
        QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(KORVO_GUARDIAN_FROM_CONSOLE)));
    theApp.UseOptions(options);
    theApp.InitInstance();
    return theApp.ExitCode();
}
