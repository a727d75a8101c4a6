// A stop always gets through: after an exchange given up in the middle of a command (an
// acknowledgement that came after the command's window, as after a stall of the console), the
// controller holds the start of a command that the next one would join. The console lets the
// late answers pass and cleans the line first, so that the release's stop, or STOP, stands the
// axis; a stop whose exchanges keep failing tells the operator to stop the axis at the machine.

#include "tests/console/ScaledSecondClock.h"
#include "tests/motion/MotionFixture.h"

#include <QtTest>

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 20000;

QString Escaped(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

} // namespace

class TestStopGetsThrough : public QObject
{
    Q_OBJECT

private slots:
    void stopAfterCommandGivenUp_data();
    void stopAfterCommandGivenUp();
    void unconfirmedStopSendsOperatorToTheMachine();
};

void TestStopGetsThrough::stopAfterCommandGivenUp_data()
{
    QTest::addColumn<std::chrono::milliseconds>("ackDelay");
    QTest::addColumn<bool>("viaStopButton");
    QTest::newRow("release, prompt acknowledgements") << 0ms << false;
    QTest::newRow("release, acknowledgements 15 ms late") << 15ms << false;
    QTest::newRow("STOP, prompt acknowledgements") << 0ms << true;
    QTest::newRow("STOP, acknowledgements 15 ms late") << 15ms << true;
}

// The console's thread stalls in the middle of a refresh tick's status query, past the command's
// window: the query is given up without its carriage return, and the controller holds "%" or
// "%X", which would turn a bare stop into an unknown command.
void TestStopGetsThrough::stopAfterCommandGivenUp()
{
    QFETCH(std::chrono::milliseconds, ackDelay);
    QFETCH(bool, viaStopButton);

    // Seconds of 250 ms: the jog's 24 characters fit its window with late acknowledgements too.
    ScaledSecondClock clock(250ms);
    ConsoleHarness h;
    h.UseClock(&clock);
    h.Sim().Faults().SetAckDelay(ackDelay);
    QVERIFY(h.Start());
    h.PressJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(h.Sim().IsMoving(0), kWaitMs);

    h.ClearLine();
    bool stalled = false;
    clock.SetProbe([&] {
        if (!stalled && h.Sim().Trace().HostBytes().endsWith('%')) {
            stalled = true;
            clock.Jump(std::chrono::seconds(5));
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(stalled, kWaitMs);
    clock.SetProbe({});
    QTRY_COMPARE_WITH_TIMEOUT(h.Status(), QStringLiteral("Commport character string transmission error"), kWaitMs);
    QVERIFY(h.Console().IsLinkOk());

    if (viaStopButton) {
        h.Click(IDC_BUTTON_STOP);
        QTRY_VERIFY_WITH_TIMEOUT(!h.Sim().IsMoving(0), kWaitMs);
    }
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(!h.Console().IsTimerRunning(h.Console().TimerId()), kWaitMs);
    QVERIFY(!h.Sim().IsMoving(0));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));

    // The query given up, then the axis selection that turns what the controller holds into a
    // query whose answer is let pass, then the stop, taken.
    const QString sent = h.Sent();
    QVERIFY2(QRegularExpression(QStringLiteral("^%X?X\r.*E\r")).match(sent).hasMatch(), qPrintable(Escaped(sent)));
}

// A controller that stops answering in the middle of a continuous jog: the stop's exchanges fail
// on a cleaned line twice in a row, and the operator is told to stop the axis at the machine.
void TestStopGetsThrough::unconfirmedStopSendsOperatorToTheMachine()
{
    ScaledSecondClock clock(100ms);
    ConsoleHarness h;
    h.UseClock(&clock);
    QVERIFY(h.Start());
    h.PressJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(h.Sim().IsMoving(0), kWaitMs);
    h.Sim().Faults().SetSilent(true);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(!h.Console().IsTimerRunning(h.Console().TimerId()), kWaitMs);
    QCOMPARE(h.Status(), QStringLiteral("The stop is not confirmed: stop the axis at the machine"));
}

QTEST_MAIN(TestStopGetsThrough)
#include "tst_stopgetsthrough.moc"
