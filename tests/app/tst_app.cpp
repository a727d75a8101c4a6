// The application shell: the command line, the process's exits, the About entry and the end of
// the process with the console.

#include "app/AboutDlg.h"
#include "app/CommandLine.h"
#include "app/KorvoRS232CControl.h"
#include "console/KorvoRS232CControlDlg.h"
#include "resources/VersionInfo.h"
#include "resources/resource.h"
#include "resources/version.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Runs action once the widget it waits for is up: the modal loop that shows it blocks the caller.
void WhenUp(std::function<QWidget*()> find, std::function<void(QWidget*)> action)
{
    // The timer lives on the heap because it outlasts this call: the caller goes on into a modal
    // loop, and that loop's events drive the polling. Call this before whatever blocks, and keep
    // alive what the action captures by reference until the widget has shown.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, find, action] {
        if (QWidget* widget = find()) {
            // Stopped before the action runs, so an action that spins an event loop of its own is
            // not started a second time. The deletion is deferred because this lambda, with its
            // captures, belongs to the timer's connection and is still running.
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

// The console's environment, with an offscreen display or none; no port map file unless a test
// gives it one.
QProcessEnvironment Environment(bool withDisplay)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three go, so that neither the desktop the tests run on nor a platform chosen for the
    // suite itself reaches the console. Without them the "no display" row gets the same result on
    // a workstation as on a build machine.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (withDisplay)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A folder that does not exist keeps the user's own ports.conf from changing what the tests
    // expect. A test that wants a map file inserts its own folder over this value.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/nonexistent-korvo-config"));
    return environment;
}

} // namespace

// Qt Test runs each private slot as a test, after the slot of the same name with _data has filled
// its rows. The parser, the version data, the About entry and InitInstance are tested inside this
// process. Exit codes, standard streams, the port map file, the trace and --simulate need the
// built console program, run as a child.
class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void otherOptions_data();
    void otherOptions();
    void versionText();
    void versionStringBlock();
    void processExits_data();
    void processExits();
    void badArguments_data();
    void badArguments();
    void portMapFileWithBadLines();
    void relativePortOpensAndIsTraced();
    void simulateAttachesControllerToPort1();
    void aboutEntryInContextMenu();
    void initInstanceEndsWithTheConsole_data();
    void initInstanceEndsWithTheConsole();
};

void TestApp::commandLine_data()
{
    // An empty messagePart matches every message, so such a row checks nothing about the text. The
    // port3 value is compared just for rows whose outcome is Run; in the help and version rows it
    // has no effect.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("port3");
    QTest::addColumn<QString>("messagePart");

    const int run = int(CommandLineOutcome::Run);
    const int exit = int(CommandLineOutcome::Exit);
    const int usage = int(CommandLineOutcome::UsageError);
    // Relative devices are resolved against the working folder of the process that parses them,
    // here the test's own, so the expected path is built from it and not written out.
    const QString here = QDir::currentPath();
    QTest::newRow("nothing") << QStringList{} << run << "/dev/ttyS2"
                             << "";
    QTest::newRow("port 3 mapped") << QStringList{"--port", "3=/dev/ttyUSB0"} << run << "/dev/ttyUSB0"
                                   << "";
    // Both spellings of the option are covered. In "--port=3=/dev/b" the first equals sign ends
    // the option's name and the second belongs to the value, which is "3=/dev/b".
    QTest::newRow("port mapped twice, last wins")
        << QStringList{"--port", "3=/dev/a", "--port=3=/dev/b"} << run << "/dev/b"
        << "";
    // Mapping port 1 must leave port 3 at its default. The defaults count from zero while the
    // ports count from one, so port 3 is /dev/ttyS2.
    QTest::newRow("other port mapped") << QStringList{"--port", "1=/dev/pts/4"} << run << "/dev/ttyS2"
                                       << "";
    QTest::newRow("relative device, from the working folder")
        << QStringList{"--port", "3=rel-port"} << run << here + "/rel-port"
        << "";
    // The path is also tidied: "./adapters/../adapters/a" loses its dot segments and comes out as
    // adapters/a under the working folder.
    QTest::newRow("relative device in a subfolder")
        << QStringList{"--port", "3=./adapters/../adapters/a"} << run << here + "/adapters/a"
        << "";
    // A serial server's address is taken as written, not as a path of the working folder.
    QTest::newRow("a serial server") << QStringList{"--port", "3=tcp:controller-host:3333"} << run
                                     << "tcp:controller-host:3333"
                                     << "";
    QTest::newRow("help names the serial server's form") << QStringList{"--help"} << exit << "/dev/ttyS2"
                                                         << "tcp:HOST:PORT";
    QTest::newRow("a serial server without its port")
        << QStringList{"--port", "3=tcp:controller-host"} << usage << ""
        << "--port: port 3: expected tcp:HOST:PORT with PORT 1 to 65535, not 'tcp:controller-host'";
    QTest::newRow("simulate with another port")
        << QStringList{"--simulate", "--port", "3=/dev/ttyUSB0"} << run << "/dev/ttyUSB0"
        << "";
    QTest::newRow("help") << QStringList{"--help"} << exit << "/dev/ttyS2"
                          << "--port N=DEVICE";
    QTest::newRow("help names the port map file") << QStringList{"-h"} << exit << "/dev/ttyS2"
                                                  << "ports.conf";
    QTest::newRow("version") << QStringList{"--version"} << exit << "/dev/ttyS2" << KORVO_FILE_VERSION;
    // Taken from the map's own limit, so the row still tests the first number out of range when
    // kLastPort changes.
    const QString beyond = QString::number(PortMap::kLastPort + 1);
    QTest::newRow("port 0") << QStringList{"--port", "0=/dev/x"} << usage << "" << PortMap::RangeText();
    QTest::newRow("the port after the last")
        << QStringList{"--port", beyond + "=/dev/x"} << usage << "" << PortMap::RangeText();
    QTest::newRow("no device") << QStringList{"--port", "2="} << usage << ""
                               << "N=DEVICE";
    QTest::newRow("no number") << QStringList{"--port", "x=/dev/x"} << usage << ""
                               << "N=DEVICE";
    QTest::newRow("no equals") << QStringList{"--port", "/dev/x"} << usage << ""
                               << "N=DEVICE";
    QTest::newRow("missing value") << QStringList{"--port"} << usage << ""
                                   << "port";
    QTest::newRow("unknown option") << QStringList{"--baud", "19200"} << usage << ""
                                    << "baud";
    QTest::newRow("stray argument") << QStringList{"COM1"} << usage << ""
                                    << "COM1";
    // The simulated controller takes port 1, so naming a device for that port too is a
    // contradiction and not a case of the last one winning. badArguments gives the two options in
    // the other order.
    QTest::newRow("simulate and port 1") << QStringList{"--simulate", "--port", "1=/dev/ttyUSB0"} << usage << ""
                                         << "--simulate attaches the simulated controller to port 1";
}

void TestApp::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(QString, port3);
    QFETCH(QString, messagePart);

    // The parser expects the program's name as the first entry, as in argv; without it the first
    // real argument would be taken for the name.
    const ParsedCommandLine parsed = ParseCommandLine(QStringList{"korvo-console"} + arguments);
    QCOMPARE(int(parsed.outcome), outcome);
    // Ports are compared just when the console would run. Usage rows leave port3 empty, and their
    // options are not looked at.
    if (!port3.isEmpty() && parsed.outcome == CommandLineOutcome::Run)
        QCOMPARE(parsed.options.ports.DeviceFor(3), port3);
    QVERIFY2(parsed.message.contains(messagePart), qPrintable(parsed.message));
}

void TestApp::otherOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<bool>("listPorts");
    QTest::addColumn<QString>("traceFile");

    QTest::newRow("none") << QStringList{} << false << false << "";
    QTest::newRow("simulate") << QStringList{"--simulate"} << true << false << "";
    QTest::newRow("list ports") << QStringList{"--list-ports"} << false << true << "";
    QTest::newRow("trace") << QStringList{"--trace", "line.txt"} << false << false << "line.txt";
    QTest::newRow("trace with =") << QStringList{"--trace=/tmp/line.txt", "--simulate"} << true << false
                                  << "/tmp/line.txt";
}

void TestApp::otherOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, simulate);
    QFETCH(bool, listPorts);
    QFETCH(QString, traceFile);

    const ParsedCommandLine parsed = ParseCommandLine(QStringList{"korvo-console"} + arguments);
    QCOMPARE(parsed.outcome, CommandLineOutcome::Run);
    QCOMPARE(parsed.options.simulate, simulate);
    QCOMPARE(parsed.options.listPorts, listPorts);
    QCOMPARE(parsed.options.traceFile, traceFile);
    // None of these options maps a port, so each port must still report its default origin. That
    // includes port 1 under --simulate: the parser notes the wish and leaves the map alone.
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port)
        QCOMPARE(parsed.options.ports.OriginOf(port), PortOrigin::Default);
}

void TestApp::versionText()
{
    const ParsedCommandLine parsed = ParseCommandLine({"korvo-console", "--version"});
    QCOMPARE(parsed.outcome, CommandLineOutcome::Exit);
    QCOMPARE(parsed.message,
             QStringLiteral("KorvoRS232CControl Application\n"
                            "Product version: 1.0.0.1\n"
                            "File version:    1.0.0.1\n"
                            "Internal name:   KorvoRS232CControl\n"
                            "Original name:   KorvoRS232CControl.EXE\n"
                            "Description:     KorvoRS232CControl MFC Application\n" KORVO_LEGAL_COPYRIGHT "\n"));
}

// The version resource's string block, entry by entry, as the program carries it.
void TestApp::versionStringBlock()
{
    const VersionInfo info = LoadVersionInfo();
    QCOMPARE(info.fileVersion, QStringLiteral("1.0.0.1"));
    QCOMPARE(info.productVersion, QStringLiteral("1.0.0.1"));
    QStringList entries;
    for (const VersionString& entry : info.strings)
        entries << entry.name + QStringLiteral("=") + entry.value;
    QCOMPARE(entries, (QStringList{"CompanyName=", "FileDescription=KorvoRS232CControl MFC Application",
                                   "FileVersion=1, 0, 0, 1", "InternalName=KorvoRS232CControl",
                                   "LegalCopyright=" KORVO_LEGAL_COPYRIGHT,
                                   "LegalTrademarks=", "OriginalFilename=KorvoRS232CControl.EXE",
                                   "ProductName=KorvoRS232CControl Application", "ProductVersion=1, 0, 0, 1"}));
    QCOMPARE(info.String(QStringLiteral("InternalName")), QStringLiteral("KorvoRS232CControl"));
    // "Comments" is not among the entries above: asking for an absent name gives an empty string.
    QCOMPARE(info.String(QStringLiteral("Comments")), QString());
}

void TestApp::processExits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutPart");
    QTest::addColumn<QString>("stderrPart");
    // Each row runs without a display. The first three must still exit 0, which shows that they
    // are answered before the program needs a screen; a plain start has to open a window and so
    // exits 1.
    QTest::newRow("help") << QStringList{"--help"} << false << 0 << "--simulate"
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << false << 0 << KORVO_FILE_VERSION << "";
    QTest::newRow("list ports without a display") << QStringList{"--list-ports"} << false << 0 << "Console ports:"
                                                  << "";
    QTest::newRow("no display") << QStringList{} << false << 1 << ""
                                << "no display";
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
    process.setProcessEnvironment(Environment(withDisplay));
    process.start(ConsoleProgram(), arguments);
    QVERIFY(process.waitForFinished(20000));
    // The exit status comes first because an exit code means nothing after a crash. An empty
    // expected part matches any output, so each row checks just the stream it names.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(QString::fromLocal8Bit(process.readAllStandardOutput()).contains(stdoutPart), "stdout");
    QVERIFY2(QString::fromLocal8Bit(process.readAllStandardError()).contains(stderrPart), "stderr");
}

void TestApp::badArguments_data()
{
    // The line column holds the start of the message after the "korvo-console: " prefix. The test
    // compares with startsWith, so a message may go on after the text given here.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");

    QTest::newRow("unknown option") << QStringList{"--fast"} << "unknown option 'fast'";
    QTest::newRow("unknown option with a value") << QStringList{"--baud", "19200"} << "unknown option 'baud'";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "unknown option 'x'";
    QTest::newRow("stray argument") << QStringList{"COM1"} << "unexpected argument 'COM1'";
    QTest::newRow("port without a value") << QStringList{"--port"} << "missing value after '--port'";
    QTest::newRow("port without =") << QStringList{"--port", "/dev/ttyUSB0"}
                                    << "--port: expected N=DEVICE, not '/dev/ttyUSB0'";
    QTest::newRow("port number not numeric")
        << QStringList{"--port", "one=/dev/ttyUSB0"}
        << "--port: expected N=DEVICE with N a port number, not 'one=/dev/ttyUSB0'";
    // A value that begins with a dash is still the value of --port, not a new option; it then
    // fails as a port number.
    QTest::newRow("negative port") << QStringList{"--port", "-2=/dev/ttyUSB0"}
                                   << "--port: expected N=DEVICE with N a port number, not '-2=/dev/ttyUSB0'";
    QTest::newRow("port 0") << QStringList{"--port", "0=/dev/ttyUSB0"}
                            << "--port: there is no serial port 0; " + PortMap::RangeText();
    QTest::newRow("port 99") << QStringList{"--port", "99=/dev/x"}
                             << "--port: there is no serial port 99; " + PortMap::RangeText();
    // Everything after the first equals sign is the value, so "--port=2=" asks for port 2 with an
    // empty device. The next row leaves the value itself empty, which fails earlier, as not being
    // N=DEVICE at all.
    QTest::newRow("port naming nothing") << QStringList{"--port=2="}
                                         << "--port: port 2 names no device: expected N=DEVICE";
    QTest::newRow("empty port value") << QStringList{"--port="} << "--port: expected N=DEVICE, not ''";
    QTest::newRow("simulate and port 1") << QStringList{"--port", "1=/dev/ttyUSB0", "--simulate"}
                                         << "--port: --simulate attaches the simulated controller to port 1; "
                                            "map the controller to another port";
    QTest::newRow("simulate with a value") << QStringList{"--simulate=yes"} << "unexpected value after '--simulate'";
    QTest::newRow("list ports with a value")
        << QStringList{"--list-ports=all"} << "unexpected value after '--list-ports'";
    QTest::newRow("trace without a file") << QStringList{"--trace"} << "missing value after '--trace'";
    QTest::newRow("trace to an empty name")
        << QStringList{"--trace="} << "--trace: expected a FILE to write the trace to";
    QTest::newRow("two traces") << QStringList{"--trace", "a.txt", "--trace", "b.txt"}
                                << "--trace: one trace file at a time, not 2";
    QTest::newRow("trace into a missing folder") << QStringList{"--trace", "/nonexistent-korvo/trace.txt"}
                                                 << "--trace: cannot write /nonexistent-korvo/trace.txt: "
                                                    "No such file or directory";
    // /dev/full opens for writing without complaint and fails each write with "No space left on
    // device". The row therefore passes just when the program writes to the trace at the start and
    // checks the result; a check of the open alone would miss it.
    QTest::newRow("trace onto a full device")
        << QStringList{"--trace", "/dev/full"} << "--trace: cannot write /dev/full: No space left on device";
}

// Every bad argument is one clear line on standard error and exit 2, before any window opens or
// anything is sent.
void TestApp::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);

    QProcess process;
    // An offscreen display is given so that a failure can be put down to the arguments: without
    // one the program has a reason of its own to end, with exit 1 and not 2.
    process.setProcessEnvironment(Environment(true));
    process.start(ConsoleProgram(), arguments);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    // One newline in all means that neither a usage text nor a second complaint follows the
    // message.
    QCOMPARE(error.count(u'\n'), 1);
    QVERIFY2(error.startsWith(QStringLiteral("korvo-console: ") + line), qPrintable(error));
}

// The port map file counts, its bad lines are reported with their numbers, --port wins over it,
// and the program still goes on.
void TestApp::portMapFileWithBadLines()
{
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("korvo-console")));
    const QString file = config.filePath(QStringLiteral("korvo-console/ports.conf"));
    QFile ports(file);
    QVERIFY(ports.open(QIODevice::WriteOnly));
    ports.write("# bench adapters\n"
                "1=/dev/korvo-adapter-a\n"
                "2\n"
                "3=/dev/korvo-adapter-c\n"
                "99=/dev/korvo-adapter-h\n");
    // Closing writes out the buffered text; the console started next would otherwise find an empty
    // file.
    ports.close();

    QProcess process;
    QProcessEnvironment environment = Environment(false);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    process.setProcessEnvironment(environment);
    process.start(ConsoleProgram(),
                  {QStringLiteral("--list-ports"), QStringLiteral("--port"), QStringLiteral("3=/dev/korvo-c")});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    // Standard error is compared as a whole, so the good lines, and the one that --port overrides,
    // must pass without a word. Both arguments go into one arg() call, which leaves a percent sign
    // in the temporary path untouched.
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
             QStringLiteral("korvo-console: %1:3: expected N=DEVICE, not '2' (line ignored)\n"
                            "korvo-console: %1:5: there is no serial port 99; %2 (line ignored)\n")
                 .arg(file, PortMap::RangeText()));
    const QString listing = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(listing.contains(QStringLiteral("  1  /dev/korvo-adapter-a (from %1), no such device\n").arg(file)),
             qPrintable(listing));
    // The file names adapter-c for port 3, but the command line has the last word and is also
    // named as the origin.
    QVERIFY2(listing.contains(QStringLiteral("  3  /dev/korvo-c (from the command line), no such device\n")),
             qPrintable(listing));
    // The bad line "2" was dropped, so port 2 keeps its default. The text checked stops at the
    // origin because whether /dev/ttyS1 exists depends on the machine.
    QVERIFY2(listing.contains(QStringLiteral("  2  /dev/ttyS1 (default)")), qPrintable(listing));
}

// The lines of a trace file after its heading, without their times.
QStringList UntimedTraceLines(const QString& path)
{
    QFile file(path);
    // The caller polls with this from the moment the console starts, so a trace that does not
    // exist yet counts as one without lines.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // The first 12 characters hold the time and its spacing. Trimming then removes the padding
        // at the ends, while the columns between direction, bytes and text stay as written, so the
        // expected lines must match them exactly.
        if (!line.startsWith(u'#'))
            lines << line.mid(12).trimmed();
    }
    return lines;
}

// The console opens a device given relative to its working folder (a link to korvo-sim's line
// here) and traces the line as it goes: the trace holds the start's axis refresh, byte for byte,
// while the console still runs.
void TestApp::relativePortOpensAndIsTraced()
{
    QTemporaryDir folder;
    QProcess sim;
    sim.start(QStringLiteral(KORVO_SIM_PROGRAM), {QStringLiteral("--no-pacing")});
    QVERIFY(sim.waitForStarted(10000));
    // A failed check returns from the test at once, so the processes are ended by scope guards.
    // Guards run in reverse order: the console goes before the simulator that holds its line, and
    // both go before the folder.
    auto stopSim = qScopeGuard([&sim] {
        sim.terminate();
        sim.waitForFinished(10000);
    });
    // The simulator's first line of output is the path of its device. canReadLine waits for the
    // newline, so a path that arrives in pieces is not cut short.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 10000);
    const QString line = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY(QFile::link(line, folder.filePath(QStringLiteral("rel-port"))));

    QProcess console;
    console.setProcessEnvironment(Environment(true));
    // The device link and the trace file are both named relative to this folder, which differs
    // from the test's own working folder. A path resolved anywhere else would miss the link.
    console.setWorkingDirectory(folder.path());
    console.start(ConsoleProgram(),
                  {QStringLiteral("--no-settings"), QStringLiteral("--port"), QStringLiteral("1=rel-port"),
                   QStringLiteral("--trace"), QStringLiteral("line.txt")});
    QVERIFY(console.waitForStarted(10000));
    auto stopConsole = qScopeGuard([&console] {
        console.terminate();
        console.waitForFinished(10000);
    });

    const QString trace = folder.filePath(QStringLiteral("line.txt"));
    // The console sends X, %X and ?X, each ended by a carriage return. The controller acknowledges
    // each character with ">" and a carriage return, but not the one that ends a command. After
    // that X brings no answer, %X brings the byte 00 and ?X the text "0".
    const QStringList refresh{"H>C  58                      X",        "C>H  3E 0D                   >\\r",
                              "H>C  0D                      \\r",      "H>C  25                      %",
                              "C>H  3E 0D                   >\\r",     "H>C  58                      X",
                              "C>H  3E 0D                   >\\r",     "H>C  0D                      \\r",
                              "C>H  00 0D                   \\x00\\r", "H>C  3F                      ?",
                              "C>H  3E 0D                   >\\r",     "H>C  58                      X",
                              "C>H  3E 0D                   >\\r",     "H>C  0D                      \\r",
                              "C>H  30 0D                   0\\r"};
    // The console goes on polling after its first refresh, so just the first 15 lines are
    // compared. The comparison is repeated until the trace has grown that far.
    QTRY_COMPARE_WITH_TIMEOUT(UntimedTraceLines(trace).mid(0, refresh.size()), refresh, 20000);
    QCOMPARE(console.state(), QProcess::Running);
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
    // Each read empties the buffer, so the pieces are gathered: the announcement may arrive in
    // several. "(port 1)" ends it, and once that is there the expression below can match the
    // whole.
    QTRY_VERIFY_WITH_TIMEOUT((announced += process.readAllStandardError()).contains("(port 1)"), 20000);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Simulated controller on (\\S+) \\(port 1\\)"))
            .match(QString::fromLocal8Bit(announced));
    QVERIFY2(match.hasMatch(), announced.constData());
    // The line is looked for before the process is told to end, because the simulated controller
    // that serves it lives in that process.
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
    // A device that does not exist keeps the test off any real serial line of the machine, and the
    // console must still become ready with it.
    ports.Map(1, QStringLiteral("/dev/korvo-no-such-device"));
    console.UsePortMap(ports);
    bool aboutShown = false;
    QString aboutCaption;
    QString aboutVersion;
    console.UseAboutBox([&] {
        CAboutDlg about;
        aboutShown = true;
        // Set up before DoModal, which blocks until the box is closed. The console was opened with
        // Create and is not modal, so the active modal widget is the About box and the cast to
        // CDialog holds.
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
    QTRY_VERIFY(console.IsReady());

    QMap<int, QString> before;
    QMap<int, bool> enabledBefore;
    // The text and enabled state of each item are noted once the console is ready and compared
    // after the box has closed. Taken before IsReady, they could still change on their own.
    for (int id = 1000; id <= 1016; ++id) {
        before[id] = console.GetDlgItemText(id);
        enabledBefore[id] = console.IsDlgItemEnabled(id);
    }

    bool chosen = false;
    // The menu is a popup and not a modal widget, so it is looked for separately. This too is set
    // up before the event that opens it, since the menu holds up the sender until it closes.
    WhenUp([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
           [&](QWidget* popup) {
               auto* menu = static_cast<QMenu*>(popup);
               for (QAction* action : menu->actions()) {
                   if (action->text() == QStringLiteral("&About KorvoRS232CControl...")) {
                       chosen = true;
                       // The entry is chosen with the keyboard, as an operator could, and not
                       // triggered directly, so the menu closes by itself.
                       menu->setActiveAction(action);
                       QTest::keyClick(menu, Qt::Key_Return);
                       return;
                   }
               }
               // Without the entry the menu is closed by hand; otherwise it would stay open, and
               // the test would hang where it should fail on the chosen flag.
               menu->close();
           });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), console.mapToGlobal(QPoint(10, 10)));
    // The checks that follow do not wait, so they rely on sendEvent returning once the menu and
    // the About box have both gone.
    QApplication::sendEvent(&console, &event);

    QVERIFY(chosen);
    QVERIFY(aboutShown);
    QCOMPARE(aboutCaption, QStringLiteral("About KorvoRS232CControl"));
    QVERIFY(aboutVersion.contains(QStringLiteral("KorvoRS232CControl Version 1.0")));
    for (int id = 1000; id <= 1016; ++id) {
        QCOMPARE(console.GetDlgItemText(id), before[id]);
        QCOMPARE(console.IsDlgItemEnabled(id), enabledBefore[id]);
    }
    // OK also ends the console when pressed in its own window, so this makes sure that the About
    // box's OK stayed with the box.
    QVERIFY(!console.IsEnded());
}

void TestApp::initInstanceEndsWithTheConsole_data()
{
    // Either button must end the console in the same way, with the same result from InitInstance.
    QTest::addColumn<int>("button");
    QTest::newRow("OK") << int(IDOK);
    QTest::newRow("Cancel") << int(IDCANCEL);
}

void TestApp::initInstanceEndsWithTheConsole()
{
    QFETCH(int, button);
    ConsoleOptions options;
    // Nothing an earlier row left in the settings file changes this one.
    options.noSettings = true;
    options.ports.Map(1, QStringLiteral("/dev/korvo-no-such-device"));
    theApp.UseOptions(options);
    bool seen = false;
    // InitInstance shows the console modally and returns when it has ended, so the click must be
    // arranged first. The main window is compared while the console is up, since the pointer is
    // expected to be null again afterwards.
    WhenUp(ActiveModal, [&](QWidget* console) {
        seen = console == theApp.m_pMainWnd;
        static_cast<CDialog*>(console)->GetDlgItemAs<QAbstractButton>(button)->click();
    });
    // False is the normal result here: in MFC a program whose whole life is one dialog returns it
    // so that no message loop is started after the dialog.
    QCOMPARE(theApp.InitInstance(), false);
    QVERIFY(seen);
    QCOMPARE(theApp.m_pMainWnd, nullptr);
}

// QTEST_MAIN makes the QApplication that the widgets of the in-process tests need. The moc file is
// included because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
