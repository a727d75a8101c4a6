// A suite's X display and nothing else: it starts the display, writes the server's PID on its
// standard output and waits to be killed, as CTest kills a suite that overran. tst_display kills
// it and looks for the server.

#include "tests/app/XDisplay.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    XDisplay display;
    QString error;
    if (!display.Start(&error)) {
        std::fprintf(stderr, "held_display: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%lld\n", display.ServerPid());
    std::fflush(stdout);
    return app.exec();
}
