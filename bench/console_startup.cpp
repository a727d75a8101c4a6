// The console as korvo-console --simulate starts it: the simulated controller, paced like a
// 9600-baud line, on port 1; the console initialised on it and shown, then its first refresh of
// the axis (X, %X, ?X). Prints the moments it is on screen and done with the refresh, and its peak
// memory.

#include "bench/StartupReport.h"
#include "console/KorvoRS232CControlDlg.h"
#include "sim/SimEndpoint.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    StartupReport::UseOffscreenUnlessNamed();
    QApplication application(argc, argv);
    SimEndpoint simulator;
    QString error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "simulated controller: %s\n", qPrintable(error));
        return 1;
    }
    PortMap ports;
    ports.Map(1, simulator.SlavePath());
    CKorvoRS232CControlDlg console;
    console.UsePortMap(ports);
    if (!console.Create() || !console.IsLinkOk()) {
        std::fprintf(stderr, "the console did not come up on the simulated controller\n");
        return 1;
    }
    return StartupReport::PrintWhenReady(console, [&console] { return console.IsReady(); });
}
