// The serial line's trace: its lines, streamed as they happen, and the same form as the simulated
// controller's trace of the same exchange.

#include "link/line/MSComm.h"
#include "link/trace/LinkTrace.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTimeoutMs = 10000;
// In milliseconds this is 1.041667, which a trace line shows rounded as 1.042.
constexpr qint64 kFrameNs = 1'041'667;
constexpr auto H = LinkTrace::Direction::HostToController;
constexpr auto C = LinkTrace::Direction::ControllerToHost;
const QByteArray kHeading = "# time ms; H>C host to controller, C>H controller to host";

struct Chunk {
    LinkTrace::Direction direction;
    qint64 timeNs;
    QByteArray bytes;
};

// Opens the file anew on each call, so it sees what a trace that is still open has written so far.
// A file that cannot be opened reads as empty.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines after the heading.
QStringList Lines(const QString& path)
{
    QStringList lines = QString::fromUtf8(Contents(path)).split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first().startsWith(u'#'))
        lines.removeFirst();
    return lines;
}

// A trace line without its time: the direction, the bytes in hex and as text.
QStringList Untimed(const QStringList& lines)
{
    QStringList untimed;
    // The time fills the first 12 columns: "       0.000" is seven blanks and five characters.
    // What remains starts with the two blanks before the direction.
    for (const QString& line : lines)
        untimed << line.mid(12);
    return untimed;
}

// A command the console's way: a character, its whole acknowledgement, the next; then CR and,
// for a query, its reply. Each answer is taken in one piece, as the console takes it.
bool Exchange(CMSComm& comm, const QByteArray& command, bool query)
{
    // Waits in slices of 10 ms until the predicate accepts the number of waiting bytes. It takes
    // nothing out of the buffer, so the GetInput that follows gets the whole answer in one piece.
    auto take = [&comm](auto complete) {
        const QDeadlineTimer deadline(kTimeoutMs);
        while (!deadline.hasExpired()) {
            comm.WaitForInput(std::chrono::milliseconds(10));
            if (complete(comm.GetInBufferCount()))
                return true;
        }
        return false;
    };
    for (const char c : command) {
        // Both bytes of the acknowledgement must be in before GetInput, or the comparison with
        // ">\r" would see half of it.
        if (!comm.SetOutput(QByteArray(1, c)) || !take([](int count) { return count >= 2; })
            || comm.GetInput() != ">\r")
            return false;
    }
    if (!comm.SetOutput("\r"))
        return false;
    // The CR of a plain command gets no answer, so waiting here would only run into the timeout.
    if (!query)
        return true;
    return take([&comm](int count) { return count > 0; }) && comm.GetInput().endsWith('\r');
}

} // namespace

// QFETCH carries the column through a QVariant, which needs the type declared. The macro has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<Chunk>)

class TestLinkTrace : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void lineWrittenAsItHappens();
    void closingWritesTheLastBurst();
    void unwritableFile_data();
    void unwritableFile();
    void slowReaderHoldsNothingUp_data();
    void slowReaderHoldsNothingUp();
    void onlyAGivenTraceRecords();
    void sameFormAsTheSimulatedController();
};

void TestLinkTrace::lines_data()
{
    QTest::addColumn<QVector<Chunk>>("chunks");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one host byte") << QVector<Chunk>{{H, 0, "X"}}
                                   << QStringList{"       0.000  H>C  58                      X"};
    QTest::newRow("acknowledgement taken in one piece")
        << QVector<Chunk>{{C, kFrameNs, ">\r"}} << QStringList{"       1.042  C>H  3E 0D                   >\\r"};
    QTest::newRow("acknowledgement taken in two close pieces")
        << QVector<Chunk>{{C, kFrameNs, ">"}, {C, 2 * kFrameNs, "\r"}}
        << QStringList{"       1.042  C>H  3E 0D                   >\\r"};
    QTest::newRow("a pause splits a burst") << QVector<Chunk>{{C, 0, ">"}, {C, 5'000'000, "\r"}}
                                            << QStringList{"       0.000  C>H  3E                      >",
                                                           "       5.000  C>H  0D                      \\r"};
    QTest::newRow("CR ends a burst") << QVector<Chunk>{{C, 0, "7\r8\r"}}
                                     << QStringList{"       0.000  C>H  37 0D                   7\\r",
                                                    "       0.000  C>H  38 0D                   8\\r"};
    QTest::newRow("direction change") << QVector<Chunk>{{H, 1'500'000, "%"}, {C, 2'500'000, ">"}}
                                      << QStringList{"       1.500  H>C  25                      %",
                                                     "       2.500  C>H  3E                      >"};
    QTest::newRow("unprintable bytes escaped")
        << QVector<Chunk>{{C, 0, QByteArray("\x80\x00\n\\\r", 5)}}
        << QStringList{"       0.000  C>H  80 00 0A 5C 0D          \\x80\\x00\\n\\\\\\r"};
    QTest::newRow("long times keep their digits")
        << QVector<Chunk>{{H, 86'400'000'000'000, "E"}} << QStringList{"86400000.000  H>C  45                      E"};
}

// The same rows as the simulated controller's trace, fed as the serial control takes bytes in:
// in pieces of any size.
void TestLinkTrace::lines()
{
    QFETCH(QVector<Chunk>, chunks);
    QFETCH(QStringList, lines);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    {
        // The trace goes out of scope before the file is read, which writes a burst that is still
        // held, such as the lone "X" of the first row.
        LinkTrace trace;
        QString error;
        QVERIFY2(trace.Open(path, &error), qPrintable(error));
        for (const Chunk& chunk : chunks)
            trace.Record(chunk.direction, chunk.bytes, chunk.timeNs);
    }
    QVERIFY(Contents(path).startsWith(kHeading + '\n'));
    QCOMPARE(Lines(path), lines);
}

// A burst that a CR ends is in the file at once; one that may go on waits for its next byte.
void TestLinkTrace::lineWrittenAsItHappens()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    LinkTrace trace;
    QVERIFY(trace.Open(path, nullptr));
    QCOMPARE(Contents(path), kHeading + '\n');

    trace.Record(H, "%", 0);
    QCOMPARE(Lines(path), QStringList());
    // One call completes two lines: the change of direction ends the "%", and the CR ends the
    // acknowledgement itself.
    trace.Record(C, ">\r", kFrameNs);
    QCOMPARE(Lines(path), (QStringList{"       0.000  H>C  25                      %",
                                       "       1.042  C>H  3E 0D                   >\\r"}));
    // The "X" may still grow, so the file stays at two lines.
    trace.Record(H, "X", 3 * kFrameNs);
    QCOMPARE(Lines(path).size(), 2);
    // Seven frames, about 7.3 ms, after the "X" the burst is over. The "X" is written alone and
    // the CR makes the fourth line.
    trace.Record(H, "\r", 10 * kFrameNs);
    QCOMPARE(Lines(path).size(), 4);
}

void TestLinkTrace::closingWritesTheLastBurst()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    LinkTrace trace;
    QVERIFY(trace.Open(path, nullptr));
    // Without a CR this burst is held back, and nothing but Close brings it into the file.
    trace.Record(H, "?X", 0);
    QCOMPARE(Lines(path), QStringList());
    trace.Close();
    QCOMPARE(Lines(path), QStringList{"       0.000  H>C  3F 58                   ?X"});
    QVERIFY(!trace.IsOpen());
    // Recording into a closed trace does nothing: the file keeps its one line.
    trace.Record(H, "E", 0);
    QCOMPARE(Lines(path).size(), 1);
}

void TestLinkTrace::unwritableFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "missing/trace.txt"
                                    << "No such file or directory";
    QTest::newRow("a folder") << "."
                              << "Is a directory";
    QTest::newRow("full device") << "/dev/full"
                                 << "No space left on device";
}

void TestLinkTrace::unwritableFile()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    LinkTrace trace;
    QString error;
    // Relative paths are taken inside the temporary folder, which makes "." that folder itself.
    // The absolute path is used as it is.
    QVERIFY(!trace.Open(path.startsWith(u'/') ? path : dir.filePath(path), &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!trace.IsOpen());
}

void TestLinkTrace::slowReaderHoldsNothingUp_data()
{
    QTest::addColumn<bool>("readerFirst");
    QTest::newRow("a FIFO whose reader stopped reading") << true;
    QTest::newRow("a FIFO nobody has opened yet") << false;
}

// A trace whose reader does not take it (a pipe whose reader stopped, a FIFO nobody opened yet)
// holds the line's work up nowhere: the opening and every line return at once. What the reader
// does not take is kept up to a bound and written as it drains; the lines beyond it are lost,
// and the trace says how many, in their place.
void TestLinkTrace::slowReaderHoldsNothingUp()
{
    QFETCH(bool, readerFirst);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.fifo"));
    QVERIFY(::mkfifo(path.toLocal8Bit().constData(), 0600) == 0);
    int reader = -1;
    const auto closeReader = qScopeGuard([&reader] {
        if (reader >= 0)
            ::close(reader);
    });
    const auto openReader = [&] {
        reader = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return reader >= 0;
    };
    if (readerFirst)
        QVERIFY(openReader());

    LinkTrace trace;
    QString error;
    QVERIFY2(trace.Open(path, &error), qPrintable(error));
    // Far more than a pipe and the trace's own keeping hold together: each one line.
    constexpr int kRecorded = 20000;
    for (int i = 0; i < kRecorded; ++i)
        trace.Record(H, "%X\r", i * 10 * kFrameNs);
    if (!readerFirst)
        QVERIFY(openReader());

    QByteArray read;
    const auto drain = [&] {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(reader, chunk, sizeof chunk);
            if (n <= 0)
                return;
            read.append(chunk, n);
        }
    };
    // The event loop writes what was kept as the reader takes it; a stop recorded once there is
    // room again comes behind the count of the lines lost.
    int stops = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        (trace.Record(H, "E\r", (kRecorded + stops++) * 10 * kFrameNs), drain(), read.contains("E\\r\n")), kTimeoutMs);

    QVERIFY(read.startsWith(kHeading + '\n'));
    const QList<QByteArray> lines = read.split('\n');
    const qsizetype kept = read.count("%X\\r\n");
    const QRegularExpression lostNote(QStringLiteral("!!   the trace's reader did not keep up: (\\d+) lines lost$"));
    QRegularExpressionMatch lost;
    for (const QByteArray& line : lines) {
        const QRegularExpressionMatch match = lostNote.match(QString::fromLatin1(line));
        if (match.hasMatch()) {
            QVERIFY2(!lost.hasMatch(), "one count of the lines lost");
            lost = match;
        }
    }
    QVERIFY2(lost.hasMatch(), read.right(500).constData());
    QVERIFY(kept > 0);
    QCOMPARE(kept + read.count("E\\r\n") + lost.captured(1).toLongLong(), qsizetype(kRecorded + stops));
    // The count stands where the lines went missing: after the last line kept before, ahead of
    // the first stop.
    const qsizetype firstStop = read.indexOf("E\\r\n");
    QVERIFY(read.lastIndexOf("%X\\r\n") < read.indexOf("lines lost"));
    QVERIFY(read.indexOf("lines lost") < firstStop);
}

// A serial control records into the trace it was given, and into nothing when it has none.
void TestLinkTrace::onlyAGivenTraceRecords()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    LinkTrace trace;
    QVERIFY(trace.Open(path, nullptr));

    QProcess sim;
    sim.start(QStringLiteral(KORVO_SIM_PROGRAM), {QStringLiteral("--no-pacing")});
    QVERIFY(sim.waitForStarted(kTimeoutMs));
    auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(kTimeoutMs);
    });
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), kTimeoutMs);
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    PortMap ports;
    ports.Map(1, device);

    CMSComm untraced;
    untraced.SetPortMap(ports);
    QVERIFY(untraced.SetPortOpen(true).ok());
    QVERIFY(Exchange(untraced, "X", false));
    untraced.SetPortOpen(false);
    QCOMPARE(Lines(path), QStringList());

    CMSComm traced;
    traced.SetPortMap(ports);
    traced.SetTrace(&trace);
    QVERIFY(traced.SetPortOpen(true).ok());
    QVERIFY(Exchange(traced, "X", false));
    QCOMPARE(Untimed(Lines(path)),
             (QStringList{"  H>C  58                      X", "  C>H  3E 0D                   >\\r",
                          "  H>C  0D                      \\r"}));

    traced.SetTrace(nullptr);
    QVERIFY(Exchange(traced, "Y", false));
    QCOMPARE(Lines(path).size(), 3);
}

// The serial control traces an exchange with korvo-sim, which traces it too: both files tell the
// same bytes in the same lines, and their times have the same form.
void TestLinkTrace::sameFormAsTheSimulatedController()
{
    QTemporaryDir dir;
    const QString simPath = dir.filePath(QStringLiteral("sim.txt"));
    const QString linkPath = dir.filePath(QStringLiteral("link.txt"));

    QProcess sim;
    sim.start(QStringLiteral(KORVO_SIM_PROGRAM), {QStringLiteral("--no-pacing"), QStringLiteral("--trace"), simPath});
    QVERIFY(sim.waitForStarted(kTimeoutMs));
    auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(kTimeoutMs);
    });
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), kTimeoutMs);
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();

    LinkTrace trace;
    QVERIFY(trace.Open(linkPath, nullptr));
    {
        // The control points to the trace, so it is closed and destroyed before the trace is
        // closed.
        CMSComm comm;
        comm.SetTrace(&trace);
        PortMap ports;
        ports.Map(1, device);
        comm.SetPortMap(ports);
        const CommOpenResult opened = comm.SetPortOpen(true);
        QVERIFY2(opened.ok(), qPrintable(opened.text));
        QVERIFY(Exchange(comm, "X", false));
        QVERIFY(Exchange(comm, "%X", true));
        QVERIFY(Exchange(comm, "XSL25", false));
        QVERIFY(Exchange(comm, "?X", true));
        comm.SetPortOpen(false);
    }
    trace.Close();
    ::kill(pid_t(sim.processId()), SIGTERM);
    QVERIFY(sim.waitForFinished(kTimeoutMs));
    // The simulator has to treat SIGTERM as a normal end. Its trace is read after it has exited,
    // when nothing more can be added.
    QCOMPARE(sim.exitCode(), 0);

    const QStringList linkLines = Lines(linkPath);
    const QStringList simLines = Lines(simPath);
    // The extra character is the newline that ends the heading.
    QCOMPARE(Contents(linkPath).left(kHeading.size() + 1), Contents(simPath).left(kHeading.size() + 1));
    QCOMPARE(Untimed(linkLines), Untimed(simLines));
    // Each character makes two lines, itself and its acknowledgement; the CR makes one and a reply
    // one more. So "X" gives 2 + 1 = 3, "%X" 4 + 1 + 1 = 6, "XSL25" 10 + 1 = 11 and "?X" 6.
    QCOMPARE(linkLines.size(), 3 + 6 + 11 + 6);
    QCOMPARE(linkLines.last().mid(12), QStringLiteral("  C>H  2D 32 35 0D             -25\\r"));
    // The two programs time the exchange separately, so the times are checked for their form and
    // not compared with each other.
    const QRegularExpression time(QStringLiteral("^ {0,7}\\d+\\.\\d{3}  [HC]>[HC]  "));
    for (const QString& line : linkLines + simLines)
        QVERIFY2(time.match(line).hasMatch(), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestLinkTrace)
#include "tst_linktrace.moc"
