// The fake line the console's own suites run on answers as the simulated controller does on a
// pseudo-terminal: the same exchanges through the console's transport give the same results,
// replies and bytes on the line, and a silent controller fails them alike.

#include "tests/console/ConsoleHarness.h"
#include "tests/console/FakeLineHarness.h"
#include "tests/console/ScaledSecondClock.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

struct Dialogue {
    QList<int> results; // of each command, and of each query's reply after it
    QList<QByteArray> replies;
    bool linkOk = false;
};

template <class Harness>
Dialogue Exchange(Harness& h, const QStringList& commands)
{
    CKorvoRS232CControlDlg::LineOperations line(h.Console());
    h.ClearLine();
    Dialogue dialogue;
    for (const QString& command : commands) {
        const int sent = line.SendCommand(command);
        dialogue.results << sent;
        if (sent && (command.startsWith(QLatin1Char('%')) || command.startsWith(QLatin1Char('?')))) {
            QByteArray reply;
            dialogue.results << line.ReceiveReply(reply);
            dialogue.replies << reply;
        }
    }
    dialogue.linkOk = h.Console().IsLinkOk();
    return dialogue;
}

} // namespace

class TestFakeLine : public QObject
{
    Q_OBJECT

private slots:
    void answersAsTheSimulatedController_data();
    void answersAsTheSimulatedController();
    void silentControllerFailsAlike();
};

void TestFakeLine::answersAsTheSimulatedController_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("axis selection and queries") << QStringList{"X", "%X", "?X", "Y", "%Y", "?Y"};
    QTest::newRow("counter set and read back") << QStringList{"XS250", "?X", "YSL250", "?Y"};
    QTest::newRow("a step move reported moving, then stopped") << QStringList{"XP100L100R200F2000UG", "%X", "E"};
    QTest::newRow("unknown and empty commands") << QStringList{"xyz", "", "X S1", "%X"};
}

void TestFakeLine::answersAsTheSimulatedController()
{
    QFETCH(QStringList, commands);

    ConsoleHarness real;
    QVERIFY(real.Start());
    FakeLineHarness fake;
    QVERIFY(fake.Start());
    QTRY_COMPARE(real.Sent(), fake.Sent());
    QCOMPARE(fake.Status(), real.Status());

    const Dialogue onRealLine = Exchange(real, commands);
    const Dialogue onFakeLine = Exchange(fake, commands);
    QCOMPARE(onFakeLine.results, onRealLine.results);
    QCOMPARE(onFakeLine.replies, onRealLine.replies);
    QCOMPARE(onFakeLine.linkOk, onRealLine.linkOk);
    QVERIFY(onFakeLine.linkOk);
    // The simulated controller traces a byte once it has taken it, the last one a moment after
    // the console wrote it.
    QTRY_COMPARE(real.Sent(), fake.Sent());
}

// The opening refresh's first transmission puts its first character on the line and waits out its
// acknowledgement window; a line on which nothing ever answered is then given up, and nothing more
// goes out. The fake line lets the window pass without waiting it out.
void TestFakeLine::silentControllerFailsAlike()
{
    ConsoleHarness real;
    // Seconds of 100 ms keep the pseudo-terminal's windows short.
    ScaledSecondClock clock(100ms);
    real.UseClock(&clock);
    real.Sim().Faults().SetSilent(true);
    QVERIFY(real.Start());
    FakeLineHarness fake;
    fake.Line().SetSilent(true);
    QVERIFY(fake.Start());

    QCOMPARE(fake.Sent(), QStringLiteral("X"));
    QTRY_COMPARE(real.Sent(), fake.Sent());
    QCOMPARE(fake.Status(), real.Status());
    QCOMPARE(fake.Console().IsLinkOk(), real.Console().IsLinkOk());
}

QTEST_MAIN(TestFakeLine)
#include "tst_fakeline.moc"
