/*
 * Runs the built simulator as a separate process and checks what a user sees of it: the device
 * path on its first output line, its answers on that line, exit codes, help, complaints and the
 * trace file. Launch starts the program and reads the path, which a TermiosClient then opens to
 * talk to it. The fault cases are drawn from SimFaultOptions(), so a fault added to that table is
 * tested for acceptance, help text and bad values without a new row here.
 */
#include "sim/SimFaultOptions.h"
#include "tests/sim/TermiosClient.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
// Upper bound for each wait, not a delay: the waits return as soon as their event comes.
constexpr int kTimeoutMs = 10'000;
const QByteArray kAck = TermiosClient::kAck;

QString Program()
{
    // QStringLiteral takes only a literal, so KORVO_SIM_PROGRAM has to expand to a quoted string.
    return QStringLiteral(KORVO_SIM_PROGRAM);
}

// The option of a fault on the command line, with an argument it takes.
QStringList FaultArguments(const SimFaultOption& fault)
{
    const QString option = QStringLiteral("--") + QLatin1String(fault.name);
    if (fault.argument == SimFaultOption::Argument::None)
        return {option};
    // A fault that takes text gets "!"; the other kinds with an argument get "3", which has to be
    // valid for all of them.
    return {option, fault.argument == SimFaultOption::Argument::Text ? QStringLiteral("!") : QStringLiteral("3")};
}
} // namespace

class TestSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void servesUntilSignal_data();
    void servesUntilSignal();
    void takesEveryFault_data();
    void takesEveryFault();
    void writesTraceOnExit();
    void traceSurvivesAKill();
    void help_data();
    void help();
    void badOptions_data();
    void badOptions();

private:
    // Starts the program and reads the slave's path from its first line.
    bool Launch(QProcess& process, const QStringList& arguments, QString* path);
};

bool TestSimProgram::Launch(QProcess& process, const QStringList& arguments, QString* path)
{
    process.start(Program(), arguments);
    if (!process.waitForStarted(kTimeoutMs))
        return false;
    // One deadline for the whole loop. Output may arrive in pieces, so a single waitForReadyRead
    // could return before the line is complete; the time already spent counts against the next
    // wait.
    QDeadlineTimer deadline(kTimeoutMs);
    while (!process.canReadLine() && !deadline.hasExpired()) {
        if (!process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    *path = QString::fromLocal8Bit(process.readLine()).trimmed();
    return !path->isEmpty();
}

void TestSimProgram::servesUntilSignal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("signal");

    QTest::newRow("paced line, SIGTERM") << QStringList() << QByteArray("?X") << kAck + kAck + "0\r" << SIGTERM;
    QTest::newRow("fast line, SIGINT") << QStringList{"--no-pacing"} << QByteArray("?Y") << kAck + kAck + "0\r"
                                       << SIGINT;
    // The axis is given in lower case here, while the command names it as Y. 0x18 is the status
    // byte the absent axis answers with.
    QTest::newRow("absent axis") << QStringList{"--no-pacing", "--absent-axis", "y"} << QByteArray("%Y")
                                 << kAck + kAck + "\x18\r" << SIGTERM;
    // The first byte already gets "?" in place of ">", so the expected answer ends there, although
    // the command has two bytes.
    QTest::newRow("wrong acknowledgement")
        << QStringList{"--no-pacing", "--wrong-ack"} << QByteArray("%X") << QByteArray("?\r") << SIGTERM;
    QTest::newRow("stray bytes behind acknowledgements")
        << QStringList{"--no-pacing", "--ack-stray", "!"} << QByteArray("X") << QByteArray(">\r!") << SIGTERM;
}

// Goes through a whole run: start, one command over the line, a signal, and an orderly end that
// the client notices.
void TestSimProgram::servesUntilSignal()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    QFETCH(int, signal);

    QProcess process;
    QString path;
    QVERIFY(Launch(process, arguments, &path));
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

    TermiosClient client;
    QVERIFY(client.Open(path));
    QByteArray received = client.SendCommand(command);
    // SendCommand brings the acknowledgements; this fetches what is still lacking of the expected
    // length, such as "0\r" after the two for ?X.
    received += client.Read(answer.size() - received.size());
    QCOMPARE(received, answer);

    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(kTimeoutMs));
    // A signal left to its default action would end the process as CrashExit, so this shows that
    // the program handles SIGTERM and SIGINT itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // The client still holds its end open; once the program is gone, it must see the line hang up.
    // This is polled, as it need not show at the very moment the process ends.
    QTRY_VERIFY_WITH_TIMEOUT(client.HungUp(), kTimeoutMs);
}

void TestSimProgram::takesEveryFault_data()
{
    QTest::addColumn<QStringList>("arguments");
    for (const SimFaultOption& fault : SimFaultOptions())
        QTest::newRow(fault.name) << FaultArguments(fault);
}

// Every fault of the table is an option of the program, read with its argument.
void TestSimProgram::takesEveryFault()
{
    QFETCH(QStringList, arguments);

    QProcess process;
    QString path;
    // No client opens the line, so the faults are only parsed here, not triggered. The path
    // appears only if the program accepted its options.
    QVERIFY2(Launch(process, QStringList{"--no-pacing"} + arguments, &path),
             process.readAllStandardError().constData());
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));
    process.terminate();
    QVERIFY(process.waitForFinished(kTimeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestSimProgram::writesTraceOnExit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString traceFile = dir.filePath(QStringLiteral("line.txt"));
    QProcess process;
    QString path;
    QVERIFY(Launch(process, {"--no-pacing", "--trace", traceFile}, &path));
    TermiosClient client;
    QVERIFY(client.Open(path));
    QCOMPARE(client.SendCommand("XS5"), kAck.repeated(3));
    QCOMPARE(client.SendCommand("?X"), kAck.repeated(2));
    QCOMPARE(client.Read(2), QByteArray("5\r"));

    // On Unix this sends SIGTERM, so the trace is read after an orderly exit.
    process.terminate();
    QVERIFY(process.waitForFinished(kTimeoutMs));
    QCOMPARE(process.exitCode(), 0);
    QFile file(traceFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // 3F is the "?" of the query, and 35 0D is the reply "5" with its CR. The run of blanks pads
    // the hex column, so a change to the trace's layout has to be made here too.
    QVERIFY(text.contains("H>C  3F "));
    QVERIFY(text.contains("C>H  35 0D                   5\\r"));
}

void TestSimProgram::traceSurvivesAKill()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString traceFile = dir.filePath(QStringLiteral("line.txt"));
    QProcess process;
    QString path;
    QVERIFY(Launch(process, {"--no-pacing", "--trace", traceFile}, &path));
    TermiosClient client;
    QVERIFY(client.Open(path));
    QCOMPARE(client.SendCommand("XS5"), kAck.repeated(3));
    QCOMPARE(client.SendCommand("?X"), kAck.repeated(2));
    // The reply has to be in hand before the kill, or the program might not have reached the end
    // of the exchange yet.
    QCOMPARE(client.Read(2), QByteArray("5\r"));

    // No chance to write anything on the way out: what the file holds was written as it happened.
    QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
    QVERIFY(process.waitForFinished(kTimeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QFile file(traceFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // 58 is the "X" of the first command, so the trace must reach back to its beginning.
    QVERIFY2(text.contains("H>C  58 "), text.constData());
    // The controller writes a line of its answer just after the answer itself; killed in
    // between, it loses that one line and no other.
    const bool whole = text.endsWith("C>H  35 0D                   5\\r\n");
    // The text ends with the CR that set off the answer. XS5 ends with a CR as well, so the 3F of
    // "?X" must also be there; otherwise a trace cut off after the first command would pass.
    const bool lastLineLost = text.endsWith("H>C  0D                      \\r\n") && text.contains("H>C  3F ");
    QVERIFY2(whole || lastLineLost, text.constData());
}

void TestSimProgram::help_data()
{
    // How the help starts the option's line, and how it goes on after white space.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("description");
    for (const char* option : {"--no-pacing", "--cw-limit", "--ccw-limit", "--origin", "--absent-axis", "--trace"})
        QTest::newRow(option) << QString::fromLatin1(option) << QString();
    for (const SimFaultOption& fault : SimFaultOptions()) {
        QString option = QStringLiteral("--") + QLatin1String(fault.name);
        // A fault without an argument is listed by its bare name, the others with the argument's
        // name in angle brackets.
        if (!fault.ArgumentName().isEmpty())
            option += QStringLiteral(" <%1>").arg(fault.ArgumentName());
        QTest::newRow(fault.name) << option << QStringLiteral("Fault: ");
    }
}

void TestSimProgram::help()
{
    QFETCH(QString, option);
    QFETCH(QString, description);

    QProcess process;
    process.start(Program(), {"--help"});
    QVERIFY(process.waitForFinished(kTimeoutMs));
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromLocal8Bit(process.readAllStandardOutput());
    // MultilineOption lets ^ match at each line of the help. \s also matches a line break, so a
    // description that starts on the line below a long option still counts. Both parts are
    // escaped, to be taken as plain text.
    const QRegularExpression line(
        QStringLiteral("^  %1\\s+%2").arg(QRegularExpression::escape(option), QRegularExpression::escape(description)),
        QRegularExpression::MultilineOption);
    QVERIFY2(text.contains(line), qPrintable(option + QLatin1Char('\n') + text));
}

void TestSimProgram::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("missing value") << QStringList{"--trace"} << "--trace";
    QTest::newRow("delay not a number") << QStringList{"--ack-delay", "soon"} << "--ack-delay";
    QTest::newRow("negative delay") << QStringList{"--reply-delay", "-5"} << "--reply-delay";
    QTest::newRow("limit not a number") << QStringList{"--cw-limit", "12x"} << "--cw-limit";
    QTest::newRow("limits crossed") << QStringList{"--cw-limit", "-10", "--ccw-limit", "10"} << "CCW limit";
    QTest::newRow("origin outside the limits") << QStringList{"--origin", "2000000"} << "origin";
    QTest::newRow("no such axis") << QStringList{"--absent-axis", "Z"} << "--absent-axis";
    QTest::newRow("unplug after nothing") << QStringList{"--unplug-after", "0"} << "--unplug-after";
    QTest::newRow("stray argument") << QStringList{"now"} << "now";
    QTest::newRow("delay without its value") << QStringList{"--no-pacing", "--ack-delay"} << "--ack-delay";
    // The first value past the longest delay, taken from the constant so that the row follows it.
    QTest::newRow("delay too long") << QStringList{"--split-reply",
                                                   QString::number(SimFaultOption::kLongestDelay.count() + 1)}
                                    << "--split-reply";
    QTest::newRow("delay with a fraction") << QStringList{"--split-ack", "1.5"} << "--split-ack";
    // One below the smallest signed 32-bit integer.
    QTest::newRow("limit beyond 32 bits") << QStringList{"--ccw-limit", "-2147483649"} << "--ccw-limit";
    QTest::newRow("limits equal") << QStringList{"--cw-limit", "10", "--ccw-limit", "10"} << "CCW limit";
    QTest::newRow("origin below the limits") << QStringList{"--origin", "-1000001"} << "origin";
    QTest::newRow("origin not a number") << QStringList{"--origin", ""} << "--origin";
    QTest::newRow("empty axis") << QStringList{"--absent-axis", ""} << "--absent-axis";
    QTest::newRow("two axes") << QStringList{"--absent-axis", "XY"} << "--absent-axis";
    QTest::newRow("unplug after a negative count") << QStringList{"--unplug-after", "-3"} << "--unplug-after";
    QTest::newRow("trace without a name") << QStringList{"--trace", ""} << "--trace";
    QTest::newRow("trace in a folder that is not there")
        << QStringList{"--trace", "/nonexistent-korvo-folder/line.txt"} << "/nonexistent-korvo-folder/line.txt";
    // The complaint is spelled out in full, since "/" alone could match almost any message with a
    // path in it.
    QTest::newRow("trace onto a folder") << QStringList{"--trace", "/"} << "cannot write the line trace to /";
    for (const SimFaultOption& fault : SimFaultOptions()) {
        const QString option = QStringLiteral("--") + QLatin1String(fault.name);
        // "3x" starts with a valid number, so a parser that stops at the first bad character would
        // wrongly accept it.
        if (fault.argument == SimFaultOption::Argument::Delay || fault.argument == SimFaultOption::Argument::HostBytes)
            QTest::addRow("%s not a number", fault.name) << QStringList{option, "3x"} << option;
        // The option comes last, so nothing follows that could be taken as its value.
        if (fault.argument != SimFaultOption::Argument::None)
            QTest::addRow("%s without its value", fault.name) << QStringList{"--no-pacing", option} << option;
    }
}

void TestSimProgram::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);

    QProcess process;
    process.start(Program(), arguments);
    // A refused start ends by itself. Had the program accepted the options, it would go on serving
    // and this wait would time out.
    QVERIFY(process.waitForFinished(kTimeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    // Launch takes the first line of standard output for the device path, so a complaint must not
    // appear there.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(error.startsWith(QLatin1String("korvo-sim: ")), qPrintable(error));
    QVERIFY2(error.contains(complaint), qPrintable(error));
    // Exactly one line, closed by its line break: no usage text and no second message behind the
    // complaint.
    QVERIFY2(error.count(QLatin1Char('\n')) == 1 && error.endsWith(QLatin1Char('\n')), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestSimProgram)
#include "tst_sim_program.moc"
