// The console driven by a seeded random operator against simulated controllers with random faults
// and pulled adapters; the invariants are checked on every line's trace and on the window.
//
// The suite's run takes a few seeds of a few hundred actions. A long run:
//     KORVO_OPERATOR_SEED=7 KORVO_OPERATOR_ACTIONS=50000 build/tests/operator/tst_random_operator
// (scripts/random-operator.sh); a failing seed replays the same actions.

#include "tests/operator/LineChecker.h"
#include "tests/operator/RandomOperator.h"

#include <QtTest>

#include <cctype>
#include <cstdio>

class TestRandomOperator : public QObject
{
    Q_OBJECT

private slots:
    void lineChecker_data();
    void lineChecker();
    void invariantsHold_data();
    void invariantsHold();
};

namespace {
// A line written as the checker reports it: '}' before a host byte, '{' before a controller byte,
// \r for a carriage return; "~N" lets N milliseconds pass. Each byte takes a millisecond.
QList<TraceEntry> Line(const QByteArray& text)
{
    QList<TraceEntry> line;
    qint64 timeNs = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == '~') {
            qsizetype end = i + 1;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            timeNs += text.mid(i + 1, end - i - 1).toLongLong() * 1'000'000;
            i = end;
            continue;
        }
        const auto direction = text[i] == '}' ? TraceDirection::HostToController : TraceDirection::ControllerToHost;
        const bool carriageReturn = text.mid(i + 1, 2) == "\\r";
        timeNs += 1'000'000;
        line.append({direction, timeNs, quint8(carriageReturn ? '\r' : text[i + 1])});
        i += carriageReturn ? 3 : 2;
    }
    return line;
}
} // namespace

// The checker itself, on lines short enough to follow by hand: a second of 100 ms, a latency of
// 40 ms, as the operator runs it.
void TestRandomOperator::lineChecker_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("breaches");

    QTest::newRow("a status query in lock-step") << QByteArray(R"(}%{>{\r}X{>{\r}\r{0{\r}E{>{\r}\r)") << 0;
    QTest::newRow("a character with nothing waiting") << QByteArray(R"(}X{>{\r}%~50}X)") << 1;
    QTest::newRow("sent while the reply is awaited") << QByteArray(R"(}?{>{\r}X{>{\r}\r~20}E)") << 1;
    // A '>' whose CR came after the window is read with the next character's answer: the console's
    // command goes on, and its window runs from its first character.
    QTest::newRow("a late half joined to the next answer")
        << QByteArray(R"(}Y{>~250}%{\r}Y{>~250}?{\r{>~100}Y~100}?)") << 0;
    QTest::newRow("an acknowledgement made of a leftover is used up") << QByteArray(R"(}Y{>~250}%{\r}Y~20}?)") << 1;
}

void TestRandomOperator::lineChecker()
{
    QFETCH(QByteArray, line);
    QFETCH(int, breaches);

    LineChecker checker(std::chrono::milliseconds(100), std::chrono::milliseconds(40));
    for (const TraceEntry& entry : Line(line))
        checker.Add(entry);
    QVERIFY2(checker.Breaches().size() == breaches, qPrintable(checker.Breaches().join(QLatin1Char('\n'))));
}

void TestRandomOperator::invariantsHold_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("actions");

    const QByteArray seed = qgetenv("KORVO_OPERATOR_SEED");
    const QByteArray actions = qgetenv("KORVO_OPERATOR_ACTIONS");
    if (!seed.isEmpty() || !actions.isEmpty()) {
        QTest::newRow("from the environment")
            << (seed.isEmpty() ? quint64(1) : seed.toULongLong()) << (actions.isEmpty() ? 300 : actions.toInt());
        return;
    }
    QTest::newRow("seed 1") << quint64(1) << 150;
    QTest::newRow("seed 2") << quint64(2) << 150;
    QTest::newRow("seed 3") << quint64(3) << 150;
}

void TestRandomOperator::invariantsHold()
{
    QFETCH(quint64, seed);
    QFETCH(int, actions);

    QElapsedTimer clock;
    clock.start();
    RandomOperator op(seed, actions);
    QString error;
    QVERIFY2(op.Start(&error), qPrintable(error));
    // An action every few milliseconds, and every failing window a few tenths of a second.
    const int patience = 60'000 + actions * 400;
    QTRY_VERIFY_WITH_TIMEOUT(op.Finished(), patience);

    // After the last action and a STOP, every axis stands, and stays standing.
    QVERIFY2(QTest::qWaitFor([&] { return !op.AnAxisMoves(); }, 10'000),
             qPrintable(QStringLiteral("an axis still moves 10 s after the last STOP: ") + op.Describe()));
    bool fenced = false;
    QTimer::singleShot(0, [&fenced] { fenced = true; });
    QTRY_VERIFY(fenced);
    QVERIFY(!op.AnAxisMoves());

    const OperatorFigures figures = op.Figures();
    std::printf("seed %llu: %d actions in %.1f s, %d faults switched, %d adapters pulled, %d dialogs, %d validation "
                "reports, %lld bytes sent, %lld queries, longest without events %lld ms (bound %lld ms), %lld "
                "invariants broken, %d final STOP(s)\n",
                static_cast<unsigned long long>(seed), figures.actions, double(clock.elapsed()) / 1000.0,
                figures.faultsSwitched, figures.adaptersPulled, figures.dialogsOpened, figures.validationReports,
                static_cast<long long>(figures.hostBytes), static_cast<long long>(figures.queries),
                static_cast<long long>(figures.longestUnresponsive.count()),
                static_cast<long long>(RandomOperator::ResponsivenessBound().count()),
                static_cast<long long>(figures.breaches.size()), figures.finalStops);
    std::fflush(stdout);
    QCOMPARE(figures.actions, actions);
    QVERIFY2(figures.breaches.isEmpty(), qPrintable(figures.breaches.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestRandomOperator)
#include "tst_random_operator.moc"
