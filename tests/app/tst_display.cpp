// The console program itself under a real X display (Xvfb), driven from outside with xdotool as
// an operator's desktop drives it.
// - A jog button held, a step move or an origin return awaited, and then SIGTERM, SIGINT or SIGHUP:
//   the process stops the axis (E, polls, position), closes the port, which removes its lock file,
//   and ends with 128 plus the signal's number.
// - A jog button held while another window takes the focus: a continuous jog stops; in step
//   movement and origin return nothing starts, then or at the real release.
// - A suite killed outright leaves no X server behind.

#include "resources/resource.h"
#include "tests/app/FocusTaker.h"
#include "tests/app/LeaseWatch.h"
#include "tests/app/XDisplay.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

#include <sys/types.h>

namespace {

constexpr int kWaitMs = XDisplay::kWaitMs;

// What STOP sends on a standing axis: E, the status until it stands, the position.
const QRegularExpression kStopOnly(QStringLiteral("^E\r(%X\r)+\\?X\r$"));

// An X server that runs: a process named Xvfb that has not ended (its zombie, which nobody may
// reap where no init does, has).
bool IsXServerRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    const int nameEnd = fields.lastIndexOf(')');
    return fields.contains("(Xvfb)") && nameEnd > 0 && fields.mid(nameEnd + 2, 1) != "Z";
}

} // namespace

class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void signalStopsTheAxisOfTheProgram_data();
    void signalStopsTheAxisOfTheProgram();
    void focusTakenDuringAHold_data();
    void focusTakenDuringAHold();
    void killedSuiteLeavesNoServer();

private:
    XDisplay m_display;
};

void TestDisplay::initTestCase()
{
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
}

void TestDisplay::cleanup()
{
    // A row that failed with the button held leaves the display's pointer up again.
    m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

void TestDisplay::signalStopsTheAxisOfTheProgram_data()
{
    AddSignalWhileMovingRows();
}

void TestDisplay::signalStopsTheAxisOfTheProgram()
{
    QFETCH(int, signalNumber);
    QFETCH(Moving, moving);

    const LeaseWatch lease;
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    const QString lockFile = LockFileOf(sim.SlavePath());
    QVERIFY(!lockFile.isEmpty());
    QProcess console;
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    QVERIFY(QFileInfo::exists(lockFile));

    QVERIFY(m_display.ChooseDriveMode(window, moving, sim));
    sim.Trace().Clear();
    QVERIFY(m_display.StartMoving(window, moving));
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

    const LeaseWatch lease;
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QProcess console;
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    FocusTaker other;
    const QString otherWindow = other.Start(m_display);
    QVERIFY(!otherWindow.isEmpty());
    QVERIFY(m_display.Focus(window));

    QVERIFY(m_display.ChooseDriveMode(window, moving, sim));
    sim.Trace().Clear();
    QVERIFY(m_display.AtControl(window, IDC_BUTTON_PLUS, QStringLiteral("mousedown 1")));
    if (moving == Moving::JogHeld)
        QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), 20000);
    QVERIFY(m_display.Focus(otherWindow));
    if (moving == Moving::JogHeld) {
        // The jog stops while the button is still held: E, the status until the axis stands,
        // the position.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.IsMoving(0) && Sent(sim).endsWith(QStringLiteral("?X\r")), 20000);
        QVERIFY2(QRegularExpression(QStringLiteral("^XP9999999L\\d+R\\d+F\\d+UG\r(%X\r|\\?X\r)*E\r(%X\r)+\\?X\r$"))
                     .match(Sent(sim))
                     .hasMatch(),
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
    QVERIFY(!m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}).isNull());
    QVERIFY(m_display.Focus(window));
    QVERIFY(m_display.AtControl(window, IDC_BUTTON_STOP));
    QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).size() > sentAtTheLoss.size() && Sent(sim).endsWith(QStringLiteral("?X\r")),
                             20000);
    QVERIFY2(Sent(sim).startsWith(sentAtTheLoss) && kStopOnly.match(Sent(sim).mid(sentAtTheLoss.size())).hasMatch(),
             qPrintable(Escaped(Sent(sim))));
    QVERIFY(!sim.IsMoving(0));

    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
    QVERIFY(other.End());
}

// CTest ends a suite that overran with SIGKILL, and a suite can be killed by hand: its X server
// ends with it all the same.
void TestDisplay::killedSuiteLeavesNoServer()
{
    QProcess suite;
    suite.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    suite.start(QStringLiteral(KORVO_HELD_DISPLAY_PROGRAM));
    QVERIFY(suite.waitForStarted(kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return suite.canReadLine(); }, kWaitMs));
    const qint64 server = suite.readLine().trimmed().toLongLong();
    QVERIFY(server > 0);
    QVERIFY(IsXServerRunning(server));

    suite.kill();
    QVERIFY(suite.waitForFinished(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!IsXServerRunning(server), kWaitMs);
}

QTEST_MAIN(TestDisplay)
#include "tst_display.moc"
