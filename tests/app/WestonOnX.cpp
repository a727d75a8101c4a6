/*
 * Runs weston as a child process inside a window of the given X display, so a test can type into a
 * Wayland client through xdotool. Start needs that display already up, since it copies its
 * environment and then searches it for weston's window. The window id it keeps is what Keys
 * focuses before each run. Clients reach the compositor through a socket in a private runtime
 * directory, named by ClientEnvironment.
 */
#include "tests/app/WestonOnX.h"

#include "tests/app/EndsWithTheSuite.h"
#include "tests/app/XDisplay.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

namespace {
const QString kSocket = QStringLiteral("korvo-test");
} // namespace

WestonOnX::~WestonOnX()
{
    // A process held by SIGSTOP does not act on SIGTERM until it is continued, so a frozen
    // compositor would use up the whole wait.
    Thaw();
    m_weston.terminate();
    m_weston.waitForFinished(XDisplay::kWaitMs);
}

bool WestonOnX::Start(QString* error)
{
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) {
        *error = QStringLiteral("weston is missing: scripts/install-deps.sh installs it");
        return false;
    }
    // The directory that XDG_RUNTIME_DIR names must belong to its owner alone, mode 0700.
    if (!m_runtimeDir.isValid()
        || !QFile::setPermissions(m_runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = QStringLiteral("no runtime directory for the compositor");
        return false;
    }
    QProcessEnvironment environment = m_display.Environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    m_weston.setProcessEnvironment(environment);
    // Its log says nothing a test needs.
    m_weston.setStandardOutputFile(QProcess::nullDevice());
    m_weston.setStandardErrorFile(QProcess::nullDevice());
    EndsWithTheSuite(m_weston);
    m_weston.start(QStringLiteral("weston"),
                   {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--use-pixman"),
                    QStringLiteral("--shell=kiosk-shell.so"), QStringLiteral("--socket=") + kSocket,
                    QStringLiteral("--width=1024"), QStringLiteral("--height=768"), QStringLiteral("--idle-time=0")});
    // A started process does not yet accept clients; the socket's appearance shows that it
    // listens.
    const QString socket = m_runtimeDir.filePath(kSocket);
    if (!m_weston.waitForStarted(XDisplay::kWaitMs)
        || !QTest::qWaitFor([&] { return QFile::exists(socket); }, XDisplay::kWaitMs)) {
        *error = QStringLiteral("weston did not start");
        return false;
    }
    // The search prints one window id to a line, and the first is kept.
    m_window = m_display
                   .Xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--class"), QStringLiteral("weston")})
                   .section(QLatin1Char('\n'), 0, 0);
    if (m_window.isEmpty() || !m_display.Focus(m_window)) {
        *error = QStringLiteral("weston's window did not show");
        return false;
    }
    return true;
}

QProcessEnvironment WestonOnX::ClientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return environment;
}

bool WestonOnX::Keys(const QStringList& arguments)
{
    // Xdotool gives a null string on failure and an empty one for a silent success, hence isNull
    // and not isEmpty.
    return m_display.Focus(m_window) && !m_display.Xdotool(arguments).isNull();
}

bool WestonOnX::Freeze()
{
    // The state is checked first because processId() is 0 without a process, and kill(0, ...)
    // would stop the test's own process group.
    return m_weston.state() == QProcess::Running && ::kill(pid_t(m_weston.processId()), SIGSTOP) == 0;
}

bool WestonOnX::Thaw()
{
    return m_weston.state() == QProcess::Running && ::kill(pid_t(m_weston.processId()), SIGCONT) == 0;
}
