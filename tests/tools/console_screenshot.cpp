// Saves a picture of the console, initialised on the simulated controller, for the README and
// for checking the form against its template by eye: console_screenshot FILE.png
// It needs no display: unless QT_QPA_PLATFORM names a platform, it draws offscreen.

#include "console/KorvoRS232CControlDlg.h"
#include "resources/Resources.h"
#include "sim/SimEndpoint.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    SimEndpointConfig config;
    config.pacing = false;
    SimEndpoint simulator(config);
    QString error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "simulated controller: %s\n", qPrintable(error));
        return 1;
    }
    PortMap ports;
    ports.Map(1, simulator.SlavePath());
    CKorvoRS232CControlDlg console;
    console.UsePortMap(ports);
    if (!console.Create())
        return 1;
    // The picture shows the console after its opening refresh.
    while (!console.IsReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const bool saved = console.grab().save(QString::fromLocal8Bit(argv[1]));
    console.EndDialog(0);
    return saved ? 0 : 1;
}
