// The console that the bench freezes: the console window, offscreen, on a line it takes for a
// real port (the bench's simulated controller), with the line's guardian beside it. It starts a
// move through the window as the operator does, then handles its events, as the console does,
// until the bench stops it and its guardian ends it.
//
//   frozen_console GUARDIAN DEVICE step PULSES   a step move of PULSES pulses, awaited
//   frozen_console GUARDIAN DEVICE jog           a continuous jog, held

#include "bench/StartupReport.h"
#include "console/KorvoRS232CControlDlg.h"
#include "resources/resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

QPoint CentreInWindow(QWidget* control)
{
    return control->mapTo(control->window(), control->rect().center());
}

} // namespace

int main(int argc, char* argv[])
{
    const bool step = argc == 5 && std::strcmp(argv[3], "step") == 0;
    if (!step && !(argc == 4 && std::strcmp(argv[3], "jog") == 0)) {
        std::fprintf(stderr, "usage: %s GUARDIAN DEVICE step PULSES | jog\n", argv[0]);
        return 2;
    }
    StartupReport::UseOffscreenUnlessNamed();
    QApplication application(argc, argv);
    PortMap ports;
    ports.Map(1, QString::fromLocal8Bit(argv[2]));
    CKorvoRS232CControlDlg console;
    console.UsePortMap(ports);
    console.UseLineGuardian(QString::fromLocal8Bit(argv[1]));
    if (!console.Create() || !QTest::qWaitFor([&console] { return console.IsReady(); }) || !console.IsLinkOk()
        || !console.Comm().Guardian().IsRunning()) {
        std::fprintf(stderr, "the console did not come up guarded on %s\n", argv[2]);
        return 1;
    }

    QWidget* plus = console.GetDlgItem(IDC_BUTTON_PLUS);
    QTest::mouseClick(console.GetDlgItemAs<QAbstractButton>(step ? IDC_RADIO_STEP : IDC_RADIO_CONTINUOUS),
                      Qt::LeftButton);
    if (step) {
        auto* pulses = console.GetDlgItemAs<QLineEdit>(IDC_EDIT_PULSE);
        pulses->selectAll();
        QTest::keyClick(pulses, Qt::Key_Backspace);
        QTest::keyClicks(pulses, QString::fromLocal8Bit(argv[4]));
    }
    QTest::mousePress(console.windowHandle(), Qt::LeftButton, {}, CentreInWindow(plus));
    // A step move starts when the operator lets go, and is awaited from inside that event.
    if (step)
        QTest::mouseRelease(console.windowHandle(), Qt::LeftButton, {}, CentreInWindow(plus));
    return application.exec();
}
