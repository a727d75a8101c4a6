#pragma once

// The suites that end or freeze a console program during a move and read its guardian's stop off
// the line share one X display for all their rows, and take in the guardians whose consoles died.
// A suite derives from this class; Qt Test runs its initTestCase and cleanup with the suite's own.

#include "tests/app/XDisplay.h"

#include "sim/SimEndpoint.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

class GuardianSuite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

protected:
    // The display's environment with a state folder of the row's own: the guardian's notices to
    // the operator land there, apart from every other row's.
    QProcessEnvironment Environment(const QString& stateHome) const;

    XDisplay m_display;
};

// The same for a display of a row's own.
QProcessEnvironment EnvironmentWithStateHome(const XDisplay& display, const QString& stateHome);

// A row's console program on a display, set up as most rows want it: a simulated controller and a
// state folder of the row's own, and the console's standard error to a file in that folder, where
// its guardian's lines land too. A row changes what it needs of the console (its environment, a
// modifier, a watch over the file) between the construction and Start.
class GuardedConsole
{
public:
    explicit GuardedConsole(XDisplay& display);
    GuardedConsole(const GuardedConsole&) = delete;
    GuardedConsole& operator=(const GuardedConsole&) = delete;

    // Starts the simulated controller, then the console on the display, and finds the guardian
    // the console started; false, with a warning that says which, when the controller, the state
    // folder, the console's window or its guardian did not come.
    bool Start(const QString& program = QStringLiteral(KORVO_CONSOLE_PROGRAM));
    // The console's standard error to a descriptor of the suite's in place of the file; before Start.
    void SendErrorsTo(int fd);

    SimEndpoint sim;
    QTemporaryDir folder;
    QProcess console;
    const QString errors;
    QString window;
    qint64 pid = -1;
    pid_t guardian = -1;

private:
    XDisplay& m_display;
};
