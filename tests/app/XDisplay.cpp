#include "tests/app/XDisplay.h"

#include "console/KorvoRS232CControlDlg.h"
#include "plain/OperatorNotices.h"
#include "resources/resource.h"
#include "tests/app/EndsWithTheSuite.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

namespace {

// The first display of a test run's own range, when the run is given one.
constexpr char kFirstDisplayVariable[] = "KORVO_TEST_FIRST_DISPLAY";
// How many displays of the range are tried before a run gives up.
constexpr int kDisplaysTried = 64;

} // namespace

XDisplay::XDisplay()
{
    // The controls' places in the window, from the same dialog built here offscreen: the same
    // template and fonts give the same geometry, which the window's size confirms.
    const CKorvoRS232CControlDlg layout;
    m_consoleSize = layout.size();
    for (int id : {IDC_BUTTON_PLUS, IDC_BUTTON_STOP, IDC_RADIO_STEP, IDC_RADIO_ORIGIN, IDC_EDIT_PULSE, IDC_EDIT_STATUS,
                   IDC_COMBO_COMMPORT, IDC_EDIT_POSITION, IDC_EDIT_INITIAL_SPEED, IDC_EDIT_ACCELERATION,
                   IDC_EDIT_DRIVING_SPEED, IDC_BUTTON_POSITION_SETTING})
        m_controls.insert(id, layout.GetDlgItem(id)->geometry());
}

XDisplay::~XDisplay()
{
    Thaw();
    m_server.terminate();
    m_server.waitForFinished(kWaitMs);
}

bool XDisplay::Start(QString* error, const QStringList& serverOptions)
{
    for (const char* program : {"Xvfb", "xdotool", "xset"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            *error = QStringLiteral("%1 is missing: scripts/install-deps.sh installs it").arg(QLatin1String(program));
            return false;
        }
    }
    // Xvfb picks a free display and writes its number on the descriptor given. Told a display,
    // it takes that one or ends at once when another server has it; otherwise it looks from :0.
    const QStringList arguments{
        QStringLiteral("-displayfd"),   QStringLiteral("1"),         QStringLiteral("-screen"), QStringLiteral("0"),
        QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")};
    bool firstGiven = false;
    const int first = qEnvironmentVariableIntValue(kFirstDisplayVariable, &firstGiven);
    EndsWithTheSuite(m_server);
    QByteArray number;
    for (int tried = 0; number.isEmpty() && tried < (firstGiven ? kDisplaysTried : 1); ++tried) {
        const QStringList display =
            firstGiven ? QStringList{QLatin1Char(':') + QString::number(first + tried)} : QStringList{};
        m_server.start(QStringLiteral("Xvfb"), display + arguments + serverOptions);
        if (!m_server.waitForStarted(kWaitMs)) {
            *error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
            return false;
        }
        if (m_server.waitForReadyRead(kWaitMs)) {
            number = m_server.readAllStandardOutput().trimmed();
            if (number.isEmpty()) {
                *error = QStringLiteral("Xvfb named no display");
                return false;
            }
        } else if (m_server.state() != QProcess::NotRunning || !firstGiven) {
            // Not come up, or ended with a display of its own choice: no other display does better.
            *error = QStringLiteral("Xvfb did not come up: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
    }
    if (number.isEmpty()) {
        *error =
            QStringLiteral("Xvfb found no free display from :%1 to :%2").arg(first).arg(first + kDisplaysTried - 1);
        return false;
    }
    // The notices that an earlier run's guardians left in the suite's state folder would greet
    // the first console of this one with a message box.
    QFile::remove(QString::fromStdString(OperatorNotices::FilePath()));
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return true;
}

// Unlike the destructor, gives the server no chance to close down in order: its clients simply
// lose their connection. The wait makes the loss real before the caller goes on.
void XDisplay::Kill()
{
    m_server.kill();
    m_server.waitForFinished(kWaitMs);
}

bool XDisplay::Freeze()
{
    return m_server.state() == QProcess::Running && ::kill(pid_t(m_server.processId()), SIGSTOP) == 0;
}

bool XDisplay::Thaw()
{
    return m_server.state() == QProcess::Running && ::kill(pid_t(m_server.processId()), SIGCONT) == 0;
}

QString XDisplay::StartConsole(QProcess& console, SimEndpoint& sim, QPoint place, const QString& program,
                               const QStringList& arguments)
{
    if (console.processEnvironment().isEmpty())
        console.setProcessEnvironment(m_environment);
    console.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("1=") + sim.SlavePath()} + arguments);
    if (!console.waitForStarted(kWaitMs)
        || !QTest::qWaitFor([&] { return Sent(sim) == QStringLiteral("X\r%X\r?X\r"); }, 20000))
        return {};
    const QString window = Xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--pid"), QString::number(console.processId())})
                               .section(QLatin1Char('\n'), 0, 0);
    const QString geometry = Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (window.isEmpty() || !geometry.contains(QStringLiteral("WIDTH=%1\n").arg(m_consoleSize.width()))
        || !geometry.contains(QStringLiteral("HEIGHT=%1\n").arg(m_consoleSize.height()))) {
        qWarning("the console's window %s: %s", qPrintable(window), qPrintable(geometry));
        return {};
    }
    // No window manager places the windows or gives the focus here: two consoles would lie on top
    // of each other, and the keys typed into the console need the focus.
    const bool placed = !Xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                                  QString::number(place.x()), QString::number(place.y())})
                             .isNull();
    return placed && Focus(window) ? window : QString();
}

bool XDisplay::ChooseDriveMode(const QString& window, Moving moving, SimEndpoint& sim)
{
    if (moving == Moving::StepAwaited)
        return AtControl(window, IDC_RADIO_STEP)
               && AtControl(window, IDC_EDIT_PULSE, QStringLiteral("click 1 key ctrl+a type 200000"));
    if (moving == Moving::OriginAwaited) {
        if (!AtControl(window, IDC_RADIO_ORIGIN))
            return false;
        sim.SetPosition(0, 200000);
    }
    return true;
}

bool XDisplay::StartMoving(const QString& window, Moving moving)
{
    if (moving == Moving::Idle)
        return true;
    return AtControl(window, IDC_BUTTON_PLUS,
                     moving == Moving::JogHeld ? QStringLiteral("mousedown 1") : QStringLiteral("click 1"));
}

QString XDisplay::Xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(m_environment);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // Also false when the program could not be started, so that case too gives the null string.
    if (!xdotool.waitForFinished(kWaitMs) || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return {};
    const QString output = QString::fromLocal8Bit(xdotool.readAllStandardOutput());
    // No output may decode to a null string, which callers would take for failure; it is turned
    // into an empty one.
    return output.isNull() ? QStringLiteral("") : output;
}

// Moves the pointer to the control's centre, in the window's own coordinates, and carries out the
// further commands in the same xdotool run. These are split at spaces, so "click 1 key ctrl+a"
// becomes four arguments and none of them can contain a space.
bool XDisplay::AtControl(const QString& window, int id, const QString& then)
{
    const QPoint centre = m_controls.value(id).center();
    const QStringList arguments = QStringList{QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                              QString::number(centre.x()), QString::number(centre.y())}
                                  + then.split(QLatin1Char(' '));
    return !Xdotool(arguments).isNull();
}

// Waits until the window really has the focus, so that keys sent next do not go elsewhere.
bool XDisplay::Focus(const QString& window)
{
    return !Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).isNull();
}

bool XDisplay::RepeatHeldKeys()
{
    QProcess xset;
    xset.setProcessEnvironment(m_environment);
    xset.start(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("on")});
    if (!xset.waitForFinished(kWaitMs) || xset.exitCode() != 0)
        return false;
    xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
    if (!xset.waitForFinished(kWaitMs) || xset.exitCode() != 0)
        return false;
    static const QRegularExpression repeatOn(QStringLiteral("auto repeat:\\s+on"));
    return repeatOn.match(QString::fromLocal8Bit(xset.readAllStandardOutput())).hasMatch();
}
