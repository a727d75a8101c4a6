/*
 * Gives the suites their shared X display and a row its console program with a simulated
 * controller and a guardian. A GuardedConsole prepares the console in its constructor and launches
 * it in Start, which fills in window, pid and guardian. What is changed on the console in between,
 * as by SendErrorsTo, takes effect at the launch.
 */
#include "tests/app/GuardianSuite.h"

#include "tests/app/GuardianWatch.h"

#include <QTest>

#include <sys/prctl.h>
#include <unistd.h>

void GuardianSuite::initTestCase()
{
    // A guardian whose console died comes to this process, which learns how it ended.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
}

// A row that failed with the jog button held leaves no button down for the next one.
void GuardianSuite::cleanup()
{
    m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

QProcessEnvironment GuardianSuite::Environment(const QString& stateHome) const
{
    return EnvironmentWithStateHome(m_display, stateHome);
}

QProcessEnvironment EnvironmentWithStateHome(const XDisplay& display, const QString& stateHome)
{
    QProcessEnvironment environment = display.Environment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    return environment;
}

// errors is built from folder, which is declared before it and so exists by then.
GuardedConsole::GuardedConsole(XDisplay& display)
    : sim(FastLine()), errors(folder.filePath(QStringLiteral("stderr.txt"))), m_display(display)
{
    console.setProcessEnvironment(EnvironmentWithStateHome(display, folder.path()));
    console.setStandardErrorFile(errors);
}

bool GuardedConsole::Start(const QString& program)
{
    if (!sim.Start()) {
        qWarning("the simulated controller did not start");
        return false;
    }
    if (!folder.isValid()) {
        qWarning("the console's state folder could not be made: %s", qPrintable(folder.errorString()));
        return false;
    }
    window = m_display.StartConsole(console, sim, QPoint(0, 0), program);
    if (window.isEmpty()) {
        qWarning("the console's window did not show");
        return false;
    }
    pid = console.processId();
    // The guardian may appear later than the window, so it is looked for again until it is found
    // or kWaitMs has passed.
    if (!QTest::qWaitFor([this] { return (guardian = GuardianWatch::GuardianOf(pid)) > 0; }, GuardianWatch::kWaitMs)) {
        qWarning("the console (PID %lld) started no guardian", pid);
        return false;
    }
    return true;
}

void GuardedConsole::SendErrorsTo(int fd)
{
    // Runs in the child after QProcess has set up its channels, so it overrides the file chosen in
    // the constructor. fd must stay open until the console has started.
    console.setChildProcessModifier([fd] { ::dup2(fd, STDERR_FILENO); });
}
