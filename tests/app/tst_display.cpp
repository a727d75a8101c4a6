// The console program itself under a real X display (Xvfb), driven from outside with xdotool as
// an operator's desktop drives it.
// - A jog button held, a step move or an origin return awaited, and then SIGTERM, SIGINT or SIGHUP:
//   the process stops the axis (E, polls, position), closes the port, which removes its lock file,
//   and ends with 128 plus the signal's number.
// - A jog button held while another window takes the focus: a continuous jog stops; in step
//   movement and origin return nothing starts, then or at the real release.

#include "tests/app/SignalOutcome.h"
#include "console/KorvoRS232CControlDlg.h"
#include "resources/resource.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

#include <sys/types.h>

namespace {

constexpr int kWaitMs = 10000;

// What STOP sends on a standing axis: E, the status until it stands, the position.
const QRegularExpression kStopOnly(QStringLiteral("^E\r(%X\r)+\\?X\r$"));

} // namespace

class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void signalStopsTheAxisOfTheProgram_data();
    void signalStopsTheAxisOfTheProgram();
    void focusTakenDuringAHold_data();
    void focusTakenDuringAHold();

private:
    // Starts the console program on port 1 mapped to the simulated controller, waits for its
    // first refresh and moves its window to a place of its own on the screen; its window, or an
    // empty string when it did not show as expected.
    QString StartConsole(QProcess& console, SimEndpoint& sim, QPoint place = QPoint(0, 0));
    void ChooseDriveMode(const QString& window, Moving moving, SimEndpoint& sim);
    // Runs xdotool on the display; its standard output, or a null string when it failed.
    QString Xdotool(const QStringList& arguments);
    // Moves the pointer onto a control of the window, then clicks, or does what "then" says.
    bool AtControl(const QString& window, int id, const QString& then = QStringLiteral("click 1"));
    bool Focus(const QString& window);

    QProcess m_display;
    QProcessEnvironment m_environment;
    QSize m_consoleSize;
    QMap<int, QRect> m_controls;
};

void TestDisplay::initTestCase()
{
    for (const char* program : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing: scripts/install-deps.sh installs it").arg(QLatin1String(program))));
    }
    // Xvfb picks a free display and writes its number on the descriptor given.
    m_display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(m_display.waitForStarted(kWaitMs));
    QVERIFY2(m_display.waitForReadyRead(kWaitMs), m_display.readAllStandardError().constData());
    const QByteArray number = m_display.readAllStandardOutput().trimmed();
    QVERIFY(!number.isEmpty());

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    // The controls' places in the window, from the same dialog built here offscreen: the same
    // template and fonts give the same geometry, which the window's size confirms.
    const CKorvoRS232CControlDlg layout;
    m_consoleSize = layout.size();
    for (int id : {IDC_BUTTON_PLUS, IDC_BUTTON_STOP, IDC_RADIO_STEP, IDC_RADIO_ORIGIN, IDC_EDIT_PULSE})
        m_controls.insert(id, layout.GetDlgItem(id)->geometry());
}

void TestDisplay::cleanupTestCase()
{
    m_display.terminate();
    m_display.waitForFinished(kWaitMs);
}

void TestDisplay::cleanup()
{
    // A row that failed with the button held leaves the display's pointer up again.
    Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

QString TestDisplay::StartConsole(QProcess& console, SimEndpoint& sim, QPoint place)
{
    console.setProcessEnvironment(m_environment);
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    console.start(QStringLiteral(KORVO_CONSOLE_PROGRAM), {QStringLiteral("--port"), QStringLiteral("1=") + sim.SlavePath()});
    if (!console.waitForStarted(kWaitMs) || !QTest::qWaitFor([&] { return Sent(sim) == QStringLiteral("X\r%X\r?X\r"); }, 20000))
        return {};
    const QString window = Xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(console.processId())})
                               .section(QLatin1Char('\n'), 0, 0);
    const QString geometry = Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (window.isEmpty() || !geometry.contains(QStringLiteral("WIDTH=%1\n").arg(m_consoleSize.width()))
        || !geometry.contains(QStringLiteral("HEIGHT=%1\n").arg(m_consoleSize.height()))) {
        qWarning("the console's window %s: %s", qPrintable(window), qPrintable(geometry));
        return {};
    }
    // No window manager places the windows or gives the focus here: two consoles would lie on top
    // of each other, and the keys typed into the console need the focus.
    const bool placed = !Xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QString::number(place.x()),
                                  QString::number(place.y())})
                             .isNull();
    return placed && Focus(window) ? window : QString();
}

void TestDisplay::ChooseDriveMode(const QString& window, Moving moving, SimEndpoint& sim)
{
    if (moving == Moving::StepAwaited) {
        QVERIFY(AtControl(window, IDC_RADIO_STEP));
        QVERIFY(AtControl(window, IDC_EDIT_PULSE, QStringLiteral("click 1 key ctrl+a type 200000")));
    } else if (moving == Moving::OriginAwaited) {
        QVERIFY(AtControl(window, IDC_RADIO_ORIGIN));
        sim.SetPosition(0, 200000);
    }
}

QString TestDisplay::Xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(m_environment);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(kWaitMs) || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return {};
    const QString output = QString::fromLocal8Bit(xdotool.readAllStandardOutput());
    return output.isNull() ? QStringLiteral("") : output;
}

bool TestDisplay::AtControl(const QString& window, int id, const QString& then)
{
    const QPoint centre = m_controls.value(id).center();
    const QStringList arguments = QStringList{QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                              QString::number(centre.x()), QString::number(centre.y())}
                                  + then.split(QLatin1Char(' '));
    return !Xdotool(arguments).isNull();
}

bool TestDisplay::Focus(const QString& window)
{
    return !Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).isNull();
}

void TestDisplay::signalStopsTheAxisOfTheProgram_data()
{
    AddSignalWhileMovingRows();
}

void TestDisplay::signalStopsTheAxisOfTheProgram()
{
    QFETCH(int, signalNumber);
    QFETCH(Moving, moving);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    const QString lockFile = LockFileOf(sim.SlavePath());
    QVERIFY(!lockFile.isEmpty());
    QProcess console;
    const QString window = StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    QVERIFY(QFileInfo::exists(lockFile));

    ChooseDriveMode(window, moving, sim);
    sim.Trace().Clear();
    QVERIFY(AtControl(window, IDC_BUTTON_PLUS, moving == Moving::JogHeld ? QStringLiteral("mousedown 1") : QStringLiteral("click 1")));
    // Sent from inside the move: the held jog's refresh, or the wait's polls.
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 3, 20000);
    if (moving == Moving::StepAwaited)
        QVERIFY2(Sent(sim).startsWith(QStringLiteral("XP200000")), qPrintable(Escaped(Sent(sim))));

    // The console runs on in its own process: what it sent so far ends with its last whole command.
    QString sentBeforeSignal = Sent(sim);
    sentBeforeSignal.truncate(sentBeforeSignal.lastIndexOf(QLatin1Char('\r')) + 1);
    QVERIFY(::kill(pid_t(console.processId()), signalNumber) == 0);
    QVERIFY(console.waitForFinished(kWaitMs));

    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 128 + signalNumber);
    QVERIFY(!sim.IsMoving(0));
    const QString sent = Sent(sim);
    QVERIFY2(sent.startsWith(sentBeforeSignal) && StopsAfterSignal(sent.mid(sentBeforeSignal.size())),
             qPrintable(Escaped(sent.mid(sentBeforeSignal.size()))));
    QVERIFY(!QFileInfo::exists(lockFile));
}

void TestDisplay::focusTakenDuringAHold_data()
{
    QTest::addColumn<Moving>("moving");
    QTest::newRow("continuous movement") << Moving::JogHeld;
    QTest::newRow("step movement") << Moving::StepAwaited;
    QTest::newRow("origin return") << Moving::OriginAwaited;
}

void TestDisplay::focusTakenDuringAHold()
{
    QFETCH(Moving, moving);

    SimEndpoint sim(FastLine());
    SimEndpoint otherSim(FastLine());
    QVERIFY(sim.Start());
    QVERIFY(otherSim.Start());
    QProcess console;
    QProcess other;
    const QString window = StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    // Another program's window to take the focus: a second console, on a line of its own.
    const QString otherWindow = StartConsole(other, otherSim, QPoint(m_consoleSize.width() + 20, 0));
    QVERIFY(!otherWindow.isEmpty());
    QVERIFY(Focus(window));

    ChooseDriveMode(window, moving, sim);
    sim.Trace().Clear();
    QVERIFY(AtControl(window, IDC_BUTTON_PLUS, QStringLiteral("mousedown 1")));
    if (moving == Moving::JogHeld)
        QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), 20000);
    QVERIFY(Focus(otherWindow));
    if (moving == Moving::JogHeld) {
        // The jog stops while the button is still held: E, the status until the axis stands,
        // the position.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.IsMoving(0) && Sent(sim).endsWith(QStringLiteral("?X\r")), 20000);
        QVERIFY2(QRegularExpression(QStringLiteral("^XP9999999L\\d+R\\d+F\\d+UG\r(%X\r|\\?X\r)*E\r(%X\r)+\\?X\r$")).match(Sent(sim)).hasMatch(),
                 qPrintable(Escaped(Sent(sim))));
    } else {
        // The operator goes on holding the button for a while. Qt takes a window's loss of the
        // focus for a deactivation only once the focus has not come back within 100 ms; a release
        // before that is a release like any other.
        QTest::qWait(1000);
    }
    const QString sentAtTheLoss = Sent(sim);

    // The real release reports nothing now. STOP, clicked after it, comes to the console after
    // whatever the release would have caused, and shows that nothing else was sent.
    QVERIFY(!Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}).isNull());
    QVERIFY(Focus(window));
    QVERIFY(AtControl(window, IDC_BUTTON_STOP));
    QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).size() > sentAtTheLoss.size() && Sent(sim).endsWith(QStringLiteral("?X\r")), 20000);
    QVERIFY2(Sent(sim).startsWith(sentAtTheLoss) && kStopOnly.match(Sent(sim).mid(sentAtTheLoss.size())).hasMatch(),
             qPrintable(Escaped(Sent(sim))));
    QVERIFY(!sim.IsMoving(0));

    console.terminate();
    other.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
    QVERIFY(other.waitForFinished(kWaitMs));
}

QTEST_MAIN(TestDisplay)
#include "tst_display.moc"
