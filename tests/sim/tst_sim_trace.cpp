/*
 * Checks the text, the byte lists and the streamed file that a SimTrace gives for bytes and notes
 * recorded at chosen times. Fill feeds a trace, and the output is cut into lines without its
 * header, so the comparisons cover the column padding as well as the content. Consecutive bytes
 * share one line as a burst until a CR, a change of direction or a pause ends it. Times are passed
 * in as nanoseconds, so no test waits on a clock.
 */
#include "sim/SimTrace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr auto H = TraceDirection::HostToController;
constexpr auto C = TraceDirection::ControllerToHost;
// Spacing of bytes that belong to one burst. The text shows milliseconds with three decimals, so
// one frame prints as 1.042, two as 2.083 and four, 4,166,668 ns, as 4.167.
constexpr qint64 kFrameNs = 1'041'667;

struct Byte {
    TraceDirection direction;
    qint64 timeNs;
    quint8 byte;
};

void Fill(SimTrace& trace, const QVector<Byte>& bytes)
{
    for (const Byte& b : bytes)
        trace.Record(b.direction, b.timeNs, b.byte);
}

// Drops the header, which ToText must write even for an empty trace, because removeFirst needs a
// non-empty list. Skipping empty parts removes the piece behind the final newline.
QStringList Lines(const SimTrace& trace)
{
    QStringList lines = trace.ToText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeFirst();
    return lines;
}
} // namespace

// Lets the byte lists travel through addColumn and QFETCH. The macro has to stand at global scope,
// hence outside the unnamed namespace, and ahead of the first use.
Q_DECLARE_METATYPE(QVector<Byte>)

class TestSimTrace : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void notesInOrderOfTime();
    void bytesByDirection();
    void notesFollowTheBytesBeforeThem();
    void keepsNothingUnlessAsked();
    void streamsLinesAsTheyComplete();
    void streamToAnUnwritablePath();
};

void TestSimTrace::text_data()
{
    QTest::addColumn<QVector<Byte>>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one host byte") << QVector<Byte>{{H, 0, 'X'}}
                                   << QStringList{"       0.000  H>C  58                      X"};
    // A line carries the time of its first byte: the burst starts at one frame, 1.042, and the CR
    // one frame later does not show its own time.
    QTest::newRow("acknowledgement in one burst") << QVector<Byte>{{C, kFrameNs, '>'}, {C, 2 * kFrameNs, '\r'}}
                                                  << QStringList{"       1.042  C>H  3E 0D                   >\\r"};
    QTest::newRow("a pause splits a burst") << QVector<Byte>{{C, 0, '>'}, {C, 5'000'000, '\r'}}
                                            << QStringList{"       0.000  C>H  3E                      >",
                                                           "       5.000  C>H  0D                      \\r"};
    // The bytes are 1 ns apart, so no pause can split them; only the CR at 1 ns makes '8' start a
    // new line.
    QTest::newRow("CR ends a burst") << QVector<Byte>{{C, 0, '7'}, {C, 1, '\r'}, {C, 2, '8'}, {C, 3, '\r'}}
                                     << QStringList{"       0.000  C>H  37 0D                   7\\r",
                                                    "       0.000  C>H  38 0D                   8\\r"};
    QTest::newRow("direction change") << QVector<Byte>{{H, 1'500'000, '%'}, {C, 2'500'000, '>'}}
                                      << QStringList{"       1.500  H>C  25                      %",
                                                     "       2.500  C>H  3E                      >"};
    QTest::newRow("unprintable bytes escaped")
        << QVector<Byte>{{C, 0, 0x80}, {C, 1, 0x00}, {C, 2, '\n'}, {C, 3, '\\'}, {C, 4, '\r'}}
        << QStringList{"       0.000  C>H  80 00 0A 5C 0D          \\x80\\x00\\n\\\\\\r"};
}

void TestSimTrace::text()
{
    QFETCH(QVector<Byte>, bytes);
    QFETCH(QStringList, lines);

    SimTrace trace;
    Fill(trace, bytes);
    QCOMPARE(Lines(trace), lines);
}

void TestSimTrace::notesInOrderOfTime()
{
    SimTrace trace;
    Fill(trace, {{H, 0, 'Q'}, {C, kFrameNs, '>'}, {C, 2 * kFrameNs, '\r'}, {H, 10'000'000, '\r'}});
    // This note has the same time as the host's CR before it and must be listed after that CR.
    trace.Note(10'000'000, QStringLiteral("unknown command \"Q\" ignored"));
    trace.Note(20'000'000, QStringLiteral("line unplugged"));
    QCOMPARE(
        Lines(trace),
        (QStringList{"       0.000  H>C  51                      Q", "       1.042  C>H  3E 0D                   >\\r",
                     "      10.000  H>C  0D                      \\r",
                     "      10.000  !!   unknown command \"Q\" ignored", "      20.000  !!   line unplugged"}));
}

void TestSimTrace::bytesByDirection()
{
    SimTrace trace;
    Fill(trace, {{H, 0, 'X'}, {C, 1, '>'}, {C, 2, '\r'}, {H, 3, '\r'}});
    QCOMPARE(trace.HostBytes(), QByteArray("X\r"));
    QCOMPARE(trace.ControllerBytes(), QByteArray(">\r"));
    // Every byte is an entry of its own, although '>' and its CR would share a line in the text.
    QCOMPARE(trace.Entries().size(), 4);
    QCOMPARE(trace.Entries()[1].timeNs, 1);

    // Taking the entries also empties the trace, so the host bytes read after the next Fill are
    // "Y" alone, not "X\rY".
    QCOMPARE(trace.TakeEntries().size(), 4);
    QVERIFY(trace.Entries().isEmpty());
    Fill(trace, {{H, 5, 'Y'}});
    QCOMPARE(trace.HostBytes(), QByteArray("Y"));

    trace.Note(4, QStringLiteral("note"));
    trace.Clear();
    QVERIFY(trace.Entries().isEmpty());
    QVERIFY(trace.Notes().isEmpty());
}

void TestSimTrace::notesFollowTheBytesBeforeThem()
{
    // A note taken at the same moment as the bytes around it stands where it was taken.
    SimTrace trace;
    Fill(trace, {{H, 5, 'Q'}, {H, 5, '\r'}});
    // All times here are 5 ns, so sorting by time alone could not place the note; the order of the
    // calls has to decide.
    trace.Note(5, QStringLiteral("unknown command \"Q\" ignored"));
    Fill(trace, {{H, 5, 'X'}});
    QCOMPARE(Lines(trace), (QStringList{"       0.000  H>C  51 0D                   Q\\r",
                                        "       0.000  !!   unknown command \"Q\" ignored",
                                        "       0.000  H>C  58                      X"}));
}

void TestSimTrace::keepsNothingUnlessAsked()
{
    SimTrace trace(false);
    QVERIFY(!trace.Keeps());
    Fill(trace, {{H, 0, 'X'}, {C, 1, '>'}, {C, 2, '\r'}});
    trace.Note(3, QStringLiteral("note"));
    QVERIFY(trace.Entries().isEmpty());
    QVERIFY(trace.Notes().isEmpty());
    QCOMPARE(Lines(trace), QStringList());
}

void TestSimTrace::streamsLinesAsTheyComplete()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    // Reads the file afresh at each call, to see what has reached it while the trace is still
    // streaming. An unreadable file yields a marker line, which cannot pass for a trace without
    // lines; mid(1) drops the header and accepts an empty list.
    auto fileLines = [&path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringList{QStringLiteral("(unreadable)")};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    };

    // Streaming must not depend on keeping entries. Both rounds use the same path and expect the
    // same lines, so StreamTo has to start the file anew.
    for (const bool keep : {true, false}) {
        SimTrace trace(keep);
        QVERIFY(trace.StreamTo(path));
        Fill(trace, {{H, 0, '?'}, {H, kFrameNs, 'X'}});
        QCOMPARE(fileLines(), QStringList()); // the burst may go on
        Fill(trace, {{C, 2 * kFrameNs, '>'}});
        QCOMPARE(fileLines(), QStringList{"       0.000  H>C  3F 58                   ?X"});
        Fill(trace, {{C, 3 * kFrameNs, '\r'}});
        QCOMPARE(fileLines().size(), 2); // a CR ends its burst at once
        trace.Note(4 * kFrameNs, QStringLiteral("note"));
        QCOMPARE(fileLines().size(), 3);
        // Without a CR this burst stays open, and FinishStream has to write it out.
        Fill(trace, {{C, 50 * kFrameNs, '!'}});
        trace.FinishStream();
        const QStringList lines = fileLines();
        QCOMPARE(lines, (QStringList{"       0.000  H>C  3F 58                   ?X",
                                     "       2.083  C>H  3E 0D                   >\\r", "       4.167  !!   note",
                                     "      52.083  C>H  21                      !"}));
        // A trace that keeps nothing has only its header in ToText, so only the keeping one can be
        // compared with its file.
        if (keep)
            QCOMPARE(Lines(trace), lines);
        QVERIFY(trace.StreamError().isEmpty());
    }
}

void TestSimTrace::streamToAnUnwritablePath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimTrace trace;
    QString error;
    // The directory "missing" is not created, so the file cannot be opened for writing.
    const QString path = dir.filePath(QStringLiteral("missing/trace.txt"));
    QVERIFY(!trace.StreamTo(path, &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    // A failed StreamTo must leave the trace recording as before.
    Fill(trace, {{H, 0, 'X'}});
    QCOMPARE(trace.HostBytes(), QByteArray("X"));
}

QTEST_GUILESS_MAIN(TestSimTrace)
#include "tst_sim_trace.moc"
