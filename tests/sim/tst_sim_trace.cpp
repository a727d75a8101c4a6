#include "sim/LineTrace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr auto H = TraceDirection::HostToController;
constexpr auto C = TraceDirection::ControllerToHost;
constexpr qint64 kFrameNs = 1'041'667;

struct Byte {
    TraceDirection direction;
    qint64 timeNs;
    quint8 byte;
};

void Fill(LineTrace& trace, const QVector<Byte>& bytes)
{
    for (const Byte& b : bytes)
        trace.Record(b.direction, b.timeNs, b.byte);
}

QStringList Lines(const LineTrace& trace)
{
    QStringList lines = trace.ToText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeFirst();
    return lines;
}
}

Q_DECLARE_METATYPE(QVector<Byte>)

class TestSimTrace : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void notesInOrderOfTime();
    void bytesByDirection();
    void writeTo();
};

void TestSimTrace::text_data()
{
    QTest::addColumn<QVector<Byte>>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one host byte") << QVector<Byte>{{H, 0, 'X'}}
                                   << QStringList{"       0.000  H>C  58                      X"};
    QTest::newRow("acknowledgement in one burst")
        << QVector<Byte>{{C, kFrameNs, '>'}, {C, 2 * kFrameNs, '\r'}}
        << QStringList{"       1.042  C>H  3E 0D                   >\\r"};
    QTest::newRow("a pause splits a burst")
        << QVector<Byte>{{C, 0, '>'}, {C, 5'000'000, '\r'}}
        << QStringList{"       0.000  C>H  3E                      >", "       5.000  C>H  0D                      \\r"};
    QTest::newRow("CR ends a burst")
        << QVector<Byte>{{C, 0, '7'}, {C, 1, '\r'}, {C, 2, '8'}, {C, 3, '\r'}}
        << QStringList{"       0.000  C>H  37 0D                   7\\r", "       0.000  C>H  38 0D                   8\\r"};
    QTest::newRow("direction change")
        << QVector<Byte>{{H, 1'500'000, '%'}, {C, 2'500'000, '>'}}
        << QStringList{"       1.500  H>C  25                      %", "       2.500  C>H  3E                      >"};
    QTest::newRow("unprintable bytes escaped")
        << QVector<Byte>{{C, 0, 0x80}, {C, 1, 0x00}, {C, 2, '\n'}, {C, 3, '\\'}, {C, 4, '\r'}}
        << QStringList{"       0.000  C>H  80 00 0A 5C 0D          \\x80\\x00\\n\\\\\\r"};
}

void TestSimTrace::text()
{
    QFETCH(QVector<Byte>, bytes);
    QFETCH(QStringList, lines);

    LineTrace trace;
    Fill(trace, bytes);
    QCOMPARE(Lines(trace), lines);
}

void TestSimTrace::notesInOrderOfTime()
{
    LineTrace trace;
    Fill(trace, {{H, 0, 'Q'}, {C, kFrameNs, '>'}, {C, 2 * kFrameNs, '\r'}, {H, 10'000'000, '\r'}});
    trace.Note(10'000'000, QStringLiteral("unknown command \"Q\" ignored"));
    trace.Note(20'000'000, QStringLiteral("line unplugged"));
    QCOMPARE(Lines(trace), (QStringList{"       0.000  H>C  51                      Q",
                                        "       1.042  C>H  3E 0D                   >\\r",
                                        "      10.000  H>C  0D                      \\r",
                                        "      10.000  !!   unknown command \"Q\" ignored",
                                        "      20.000  !!   line unplugged"}));
}

void TestSimTrace::bytesByDirection()
{
    LineTrace trace;
    Fill(trace, {{H, 0, 'X'}, {C, 1, '>'}, {C, 2, '\r'}, {H, 3, '\r'}});
    QCOMPARE(trace.HostBytes(), QByteArray("X\r"));
    QCOMPARE(trace.ControllerBytes(), QByteArray(">\r"));
    QCOMPARE(trace.Entries().size(), 4);
    QCOMPARE(trace.Entries()[1].timeNs, 1);

    trace.Note(4, QStringLiteral("note"));
    trace.Clear();
    QVERIFY(trace.Entries().isEmpty());
    QVERIFY(trace.Notes().isEmpty());
}

void TestSimTrace::writeTo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LineTrace trace;
    Fill(trace, {{H, 0, '?'}, {H, kFrameNs * 3, 'X'}});
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    QVERIFY(trace.WriteTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromUtf8(file.readAll()), trace.ToText());

    QVERIFY(!trace.WriteTo(dir.filePath(QStringLiteral("missing/trace.txt"))));
}

QTEST_GUILESS_MAIN(TestSimTrace)
#include "tst_sim_trace.moc"
