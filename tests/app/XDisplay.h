#pragma once

// A real X display (Xvfb) of a test's own, and the console program shown on it, driven from
// outside with xdotool as an operator's desktop drives it.

#include "tests/app/SignalOutcome.h"

#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class XDisplay
{
public:
    static constexpr int kWaitMs = 10000;

    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Starts the X server on a free display, from the one KORVO_TEST_FIRST_DISPLAY names up when
    // it names one, with the options given; false, with the reason, when it did not come up. The
    // server ends with the suite, however the suite ends.
    bool Start(QString* error, const QStringList& serverOptions = {});
    qint64 ServerPid() const { return m_server.processId(); }
    // The X server dies under its clients.
    void Kill();
    // The X server stops (SIGSTOP) and goes on (SIGCONT), its clients' connections open.
    bool Freeze();
    bool Thaw();

    // The environment of a program shown on this display.
    QProcessEnvironment Environment() const { return m_environment; }

    // Starts the console program, with the environment and the channels given (the display's
    // environment by default), on
    // port 1 mapped to the simulated controller, waits for its first refresh and moves its window
    // to a place of its own on the screen; its window, or an empty string when it did not show
    // as expected. The arguments given follow the mapping; by default the console starts
    // without the axes' settings.
    QString StartConsole(QProcess& console, SimEndpoint& sim, QPoint place = QPoint(0, 0),
                         const QString& program = QStringLiteral(KORVO_CONSOLE_PROGRAM),
                         const QStringList& arguments = {QStringLiteral("--no-settings")});
    // Chooses the drive mode that makes a press of >>> do what `moving` says.
    bool ChooseDriveMode(const QString& window, Moving moving, SimEndpoint& sim);
    // Starts what `moving` says with >>>: a jog held, or a step move or an origin return let go.
    bool StartMoving(const QString& window, Moving moving);

    // Runs xdotool on the display; its standard output, or a null string when it failed.
    QString Xdotool(const QStringList& arguments);
    // Moves the pointer onto a control of the window, then clicks, or does what "then" says.
    bool AtControl(const QString& window, int id, const QString& then = QStringLiteral("click 1"));
    bool Focus(const QString& window);
    // Turns X's repeat of held keys on (xset r on); false when xset failed or the server says
    // otherwise.
    bool RepeatHeldKeys();

    QSize ConsoleSize() const { return m_consoleSize; }
    // Where a control lies in the console's window, at the default font.
    QRect ControlRect(int id) const { return m_controls.value(id); }
    // The centre of a control, in the console window's coordinates.
    QPoint ControlCentre(int id) const { return m_controls.value(id).center(); }

private:
    QProcess m_server;
    QProcessEnvironment m_environment;
    QSize m_consoleSize;
    QMap<int, QRect> m_controls;
};
