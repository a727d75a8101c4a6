#include "app/CommandLine.h"
#include "app/KorvoRS232CControl.h"
#include "resources/Resources.h"
#include "resources/version.h"
#include "sim/SimEndpoint.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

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

    ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (parsed.outcome == CommandLineOutcome::Exit) {
        std::fputs(qPrintable(parsed.message), stdout);
        return 0;
    }
    if (parsed.outcome == CommandLineOutcome::UsageError) {
        std::fprintf(stderr, "%s\n", qPrintable(parsed.message));
        return 2;
    }
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "%s: no display to show the console on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
                     "Start it from a desktop session, or under a virtual display (xvfb-run %s ...).\n",
                     qPrintable(arguments.first()), qPrintable(arguments.first()));
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral(KORVO_INTERNAL_NAME));
    QApplication::setApplicationVersion(QStringLiteral(KORVO_FILE_VERSION));
    QApplication::setWindowIcon(LoadAppIcon());

    std::unique_ptr<SimEndpoint> simulator;
    if (parsed.options.simulate) {
        simulator = std::make_unique<SimEndpoint>();
        QString error;
        if (!simulator->Start(&error)) {
            std::fprintf(stderr, "%s: the simulated controller could not start: %s\n", qPrintable(arguments.first()),
                         qPrintable(error));
            return 1;
        }
        parsed.options.ports.Map(1, simulator->SlavePath());
        std::fprintf(stderr, "Simulated controller on %s (port 1)\n", qPrintable(simulator->SlavePath()));
    }

    theApp.UseOptions(parsed.options);
    theApp.InitInstance();
    return theApp.ExitCode();
}
