// SIGTERM, SIGINT and SIGHUP end the console as its window's close command does: a continuous
// jog still held or a move still awaited is stopped with E, polled until the axis stands and read
// back, then the port is closed, which removes its lock file, and the process ends with 128 plus
// the signal's number. Idle, the console just closes.

#include "app/KorvoRS232CControl.h"
#include "console/KorvoRS232CControlDlg.h"
#include "framework/TerminationSignals.h"
#include "resources/resource.h"
#include "tests/app/SignalOutcome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>

#include <sys/types.h>
#include <unistd.h>

namespace {

// Runs action once the condition holds, from whatever event loop is running then.
void When(std::function<bool()> condition, std::function<void()> action)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, condition, action] {
        if (!condition())
            return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start(10);
}

QPoint CentreInWindow(QWidget* control)
{
    return control->mapTo(control->window(), control->rect().center());
}

// The application, as this process runs it, opens port 1 mapped to the simulated controller,
// without the axes' settings: nothing an earlier row left in the settings file changes the next.
void UseSimulatedController(const SimEndpoint& sim)
{
    ConsoleOptions options;
    options.noSettings = true;
    options.ports.Map(1, sim.SlavePath());
    theApp.UseOptions(options);
}

} // namespace

class TestSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalStopsTheAxisFirst_data();
    void signalStopsTheAxisFirst();
    void signalEndsTheLoopsOpenAboveTheConsole_data();
    void signalEndsTheLoopsOpenAboveTheConsole();
    void signalEndsAnIdleConsoleProcess_data();
    void signalEndsAnIdleConsoleProcess();
    void unwatchedSignalsAreTold();
};

void TestSignals::signalStopsTheAxisFirst_data()
{
    AddSignalWhileMovingRows();
}

// The application as the program runs it, in this process, with a real signal sent to it.
void TestSignals::signalStopsTheAxisFirst()
{
    QFETCH(int, signalNumber);
    QFETCH(Moving, moving);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    const QString lockFile = LockFileOf(sim.SlavePath());
    UseSimulatedController(sim);

    bool lockedWhileOpen = false;
    QString sentBeforeSignal;
    When([] { return QApplication::activeModalWidget() != nullptr; },
         [&] {
             auto* console = static_cast<CKorvoRS232CControlDlg*>(QApplication::activeModalWidget());
             lockedWhileOpen = !lockFile.isEmpty() && QFileInfo::exists(lockFile);
             QWindow* window = console->windowHandle();
             const QPoint plus = CentreInWindow(console->GetDlgItem(IDC_BUTTON_PLUS));
             if (moving == Moving::StepAwaited) {
                 console->GetDlgItemAs<QAbstractButton>(IDC_RADIO_STEP)->click();
                 console->SetDlgItemText(IDC_EDIT_PULSE, QStringLiteral("200000"));
             } else if (moving == Moving::OriginAwaited) {
                 console->GetDlgItemAs<QAbstractButton>(IDC_RADIO_ORIGIN)->click();
                 sim.SetPosition(0, 200000);
             }
             sim.Trace().Clear();
             // Sent from inside the move: the held jog's refresh, or the wait's polls.
             When([&] { return sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 3; },
                  [&] {
                      sentBeforeSignal = Sent(sim);
                      ::kill(::getpid(), signalNumber);
                  });
             QTest::mousePress(window, Qt::LeftButton, {}, plus);
             if (moving != Moving::JogHeld)
                 QTest::mouseRelease(window, Qt::LeftButton, {}, plus);
         });
    QCOMPARE(theApp.InitInstance(), false);

    QCOMPARE(theApp.ExitCode(), 128 + signalNumber);
    QVERIFY(!sim.IsMoving(0));
    const QString sent = Sent(sim);
    QVERIFY2(!sentBeforeSignal.isEmpty() && sent.startsWith(sentBeforeSignal), qPrintable(Escaped(sent)));
    QVERIFY2(StopsAfterSignal(sent.mid(sentBeforeSignal.size())), qPrintable(Escaped(sent)));
    QVERIFY(lockedWhileOpen);
    QVERIFY(!QFileInfo::exists(lockFile));
}

void TestSignals::signalEndsTheLoopsOpenAboveTheConsole_data()
{
    QTest::addColumn<bool>("menu");
    QTest::newRow("the Input position dialog") << false;
    QTest::newRow("the context menu") << true;
}

// A modal loop opened on top of the console waits for an operator who is gone: it ends too.
void TestSignals::signalEndsTheLoopsOpenAboveTheConsole()
{
    QFETCH(bool, menu);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    UseSimulatedController(sim);

    bool openAboveAtSignal = false;
    When([] { return QApplication::activeModalWidget() != nullptr; },
         [&] {
             QWidget* console = QApplication::activeModalWidget();
             When(
                 [&, console] {
                     return menu ? QApplication::activePopupWidget() != nullptr
                                 : QApplication::activeModalWidget() != console;
                 },
                 [&] {
                     openAboveAtSignal = true;
                     ::kill(::getpid(), SIGTERM);
                 });
             if (menu) {
                 QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                         console->mapToGlobal(QPoint(10, 10)));
                 QApplication::sendEvent(console, &event);
             } else {
                 static_cast<CDialog*>(console)->GetDlgItemAs<QAbstractButton>(IDC_BUTTON_POSITION_SETTING)->click();
             }
         });
    QCOMPARE(theApp.InitInstance(), false);

    QVERIFY(openAboveAtSignal);
    QCOMPARE(theApp.ExitCode(), 128 + SIGTERM);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!QApplication::activePopupWidget());
    // The Input position dialog was cancelled: its position was read, and nothing was set.
    QVERIFY2(!Sent(sim).contains(QStringLiteral("XS")), qPrintable(Escaped(Sent(sim))));
}

void TestSignals::signalEndsAnIdleConsoleProcess_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The program itself: its exit status, the lock file it leaves (none), and nothing on the line
// after its first refresh.
void TestSignals::signalEndsAnIdleConsoleProcess()
{
    QFETCH(int, signalNumber);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    const QString lockFile = LockFileOf(sim.SlavePath());
    QVERIFY(!lockFile.isEmpty());

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KORVO_CONSOLE_PROGRAM),
                  {QStringLiteral("--no-settings"), QStringLiteral("--port"), QStringLiteral("1=") + sim.SlavePath()});
    QVERIFY(process.waitForStarted(10000));
    const QString refresh = QStringLiteral("X\r%X\r?X\r");
    QTRY_COMPARE_WITH_TIMEOUT(Sent(sim), refresh, 20000);
    QVERIFY(QFileInfo::exists(lockFile));

    ::kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signalNumber);
    QVERIFY(!QFileInfo::exists(lockFile));
    QCOMPARE(Sent(sim), refresh);
}

// Signals that cannot be watched (here another watcher has them) would end the console on the
// spot: the operator is told at the start.
void TestSignals::unwatchedSignalsAreTold()
{
    const CTerminationSignals taken;
    QVERIFY(taken.IsWatching());
    QVERIFY(!CTerminationSignals().IsWatching());
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    UseSimulatedController(sim);

    QTemporaryFile told;
    QVERIFY(told.open());
    std::fflush(stderr);
    const int stderrFd = ::dup(STDERR_FILENO);
    QVERIFY(stderrFd >= 0);
    ::dup2(told.handle(), STDERR_FILENO);
    When([] { return QApplication::activeModalWidget() != nullptr; },
         [] { QApplication::activeModalWidget()->close(); });
    const bool ended = !theApp.InitInstance();
    std::fflush(stderr);
    ::dup2(stderrFd, STDERR_FILENO);
    ::close(stderrFd);

    QVERIFY(ended);
    told.seek(0);
    const QByteArray text = told.readAll();
    QVERIFY2(text.contains("The console cannot watch for SIGTERM, SIGINT and SIGHUP"), text.constData());
}

QTEST_MAIN(TestSignals)
#include "tst_signals.moc"
