// The application shell: the command line, the process's exits, the About entry and the end of
// the process with the console.

#include "app/AboutDlg.h"
#include "app/CommandLine.h"
#include "app/KorvoRS232CControl.h"
#include "console/KorvoRS232CControlDlg.h"
#include "resources/resource.h"
#include "resources/version.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

namespace {

// Runs action once the widget it waits for is up: the modal loop that shows it blocks the caller.
void WhenUp(std::function<QWidget*()> find, std::function<void(QWidget*)> action)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, find, action] {
        if (QWidget* widget = find()) {
            poll->stop();
            poll->deleteLater();
            action(widget);
        }
    });
    poll->start(20);
}

QWidget* ActiveModal()
{
    return QApplication::activeModalWidget();
}

QString ConsoleProgram()
{
    return QStringLiteral(KORVO_CONSOLE_PROGRAM);
}

} // namespace

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void processExits_data();
    void processExits();
    void simulateAttachesControllerToPort1();
    void aboutEntryInContextMenu();
    void initInstanceEndsWithTheConsole_data();
    void initInstanceEndsWithTheConsole();
};

void TestApp::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("port3");
    QTest::addColumn<QString>("messagePart");

    const int run = int(CommandLineOutcome::Run);
    const int exit = int(CommandLineOutcome::Exit);
    const int usage = int(CommandLineOutcome::UsageError);
    QTest::newRow("nothing") << QStringList{} << run << "/dev/ttyS2" << "";
    QTest::newRow("port 3 mapped") << QStringList{"--port", "3=/dev/ttyUSB0"} << run << "/dev/ttyUSB0" << "";
    QTest::newRow("port mapped twice, last wins") << QStringList{"--port", "3=/dev/a", "--port=3=/dev/b"} << run
                                                  << "/dev/b" << "";
    QTest::newRow("other port mapped") << QStringList{"--port", "1=/dev/pts/4"} << run << "/dev/ttyS2" << "";
    QTest::newRow("help") << QStringList{"--help"} << exit << "/dev/ttyS2" << "--port N=DEVICE";
    QTest::newRow("version") << QStringList{"--version"} << exit << "/dev/ttyS2" << KORVO_FILE_VERSION;
    QTest::newRow("port 0") << QStringList{"--port", "0=/dev/x"} << usage << "" << "ports are 1 to 5";
    QTest::newRow("port 6") << QStringList{"--port", "6=/dev/x"} << usage << "" << "ports are 1 to 5";
    QTest::newRow("no device") << QStringList{"--port", "2="} << usage << "" << "N=DEVICE";
    QTest::newRow("no number") << QStringList{"--port", "x=/dev/x"} << usage << "" << "N=DEVICE";
    QTest::newRow("no equals") << QStringList{"--port", "/dev/x"} << usage << "" << "N=DEVICE";
    QTest::newRow("missing value") << QStringList{"--port"} << usage << "" << "port";
    QTest::newRow("unknown option") << QStringList{"--baud", "19200"} << usage << "" << "baud";
    QTest::newRow("stray argument") << QStringList{"COM1"} << usage << "" << "COM1";
}

void TestApp::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(QString, port3);
    QFETCH(QString, messagePart);

    const ParsedCommandLine parsed = ParseCommandLine(QStringList{"korvo-console"} + arguments);
    QCOMPARE(int(parsed.outcome), outcome);
    if (!port3.isEmpty() && parsed.outcome == CommandLineOutcome::Run)
        QCOMPARE(parsed.options.ports.DeviceFor(3), port3);
    QVERIFY2(parsed.message.contains(messagePart), qPrintable(parsed.message));
}

void TestApp::processExits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutPart");
    QTest::addColumn<QString>("stderrPart");
    QTest::newRow("help") << QStringList{"--help"} << false << 0 << "--simulate" << "";
    QTest::newRow("version") << QStringList{"--version"} << false << 0 << KORVO_FILE_VERSION << "";
    QTest::newRow("bad port number") << QStringList{"--port", "9=/dev/x"} << true << 2 << "" << "ports are 1 to 5";
    QTest::newRow("unknown option") << QStringList{"--fast"} << true << 2 << "" << "fast";
    QTest::newRow("no display") << QStringList{} << false << 1 << "" << "no display";
}

// Options are checked before any window could open; without a display the program says so.
void TestApp::processExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withDisplay);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutPart);
    QFETCH(QString, stderrPart);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (withDisplay)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(ConsoleProgram(), arguments);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(QString::fromLocal8Bit(process.readAllStandardOutput()).contains(stdoutPart), "stdout");
    QVERIFY2(QString::fromLocal8Bit(process.readAllStandardError()).contains(stderrPart), "stderr");
}

// --simulate starts the simulated controller in the process and opens the console on it.
void TestApp::simulateAttachesControllerToPort1()
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(ConsoleProgram(), {QStringLiteral("--simulate")});
    QVERIFY(process.waitForStarted(10000));
    QByteArray announced;
    QTRY_VERIFY_WITH_TIMEOUT((announced += process.readAllStandardError()).contains("(port 1)"), 20000);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Simulated controller on (\\S+) \\(port 1\\)")).match(QString::fromLocal8Bit(announced));
    QVERIFY2(match.hasMatch(), announced.constData());
    QVERIFY(QFileInfo::exists(match.captured(1)));
    QCOMPARE(process.state(), QProcess::Running);
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

// The window system's menu cannot be extended here, so the About entry sits in the console's
// context menu; the About box changes nothing on the console.
void TestApp::aboutEntryInContextMenu()
{
    CKorvoRS232CControlDlg console;
    PortMap ports;
    ports.Map(1, QStringLiteral("/dev/korvo-no-such-device"));
    console.UsePortMap(ports);
    bool aboutShown = false;
    QString aboutCaption;
    QString aboutVersion;
    console.UseAboutBox([&] {
        CAboutDlg about;
        aboutShown = true;
        WhenUp(ActiveModal, [&](QWidget* box) {
            aboutCaption = box->windowTitle();
            for (QLabel* label : box->findChildren<QLabel*>())
                aboutVersion += label->text();
            static_cast<CDialog*>(box)->GetDlgItemAs<QPushButton>(IDOK)->click();
        });
        about.DoModal();
    });
    QVERIFY(console.Create());
    QVERIFY(QTest::qWaitForWindowExposed(&console));

    QMap<int, QString> before;
    QMap<int, bool> enabledBefore;
    for (int id = 1000; id <= 1016; ++id) {
        before[id] = console.GetDlgItemText(id);
        enabledBefore[id] = console.IsDlgItemEnabled(id);
    }

    bool chosen = false;
    WhenUp([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
           [&](QWidget* popup) {
               auto* menu = static_cast<QMenu*>(popup);
               for (QAction* action : menu->actions()) {
                   if (action->text() == QStringLiteral("&About KorvoRS232CControl...")) {
                       chosen = true;
                       menu->setActiveAction(action);
                       QTest::keyClick(menu, Qt::Key_Return);
                       return;
                   }
               }
               menu->close();
           });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), console.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&console, &event);

    QVERIFY(chosen);
    QVERIFY(aboutShown);
    QCOMPARE(aboutCaption, QStringLiteral("About KorvoRS232CControl"));
    QVERIFY(aboutVersion.contains(QStringLiteral("KorvoRS232CControl Version 1.0")));
    for (int id = 1000; id <= 1016; ++id) {
        QCOMPARE(console.GetDlgItemText(id), before[id]);
        QCOMPARE(console.IsDlgItemEnabled(id), enabledBefore[id]);
    }
    QVERIFY(!console.IsEnded());
}

void TestApp::initInstanceEndsWithTheConsole_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("OK") << int(IDOK);
    QTest::newRow("Cancel") << int(IDCANCEL);
}

void TestApp::initInstanceEndsWithTheConsole()
{
    QFETCH(int, button);
    ConsoleOptions options;
    options.ports.Map(1, QStringLiteral("/dev/korvo-no-such-device"));
    theApp.UseOptions(options);
    bool seen = false;
    WhenUp(ActiveModal, [&](QWidget* console) {
        seen = console == theApp.m_pMainWnd;
        static_cast<CDialog*>(console)->GetDlgItemAs<QAbstractButton>(button)->click();
    });
    QCOMPARE(theApp.InitInstance(), false);
    QVERIFY(seen);
    QCOMPARE(theApp.m_pMainWnd, nullptr);
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
