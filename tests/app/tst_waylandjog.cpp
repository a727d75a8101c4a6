// The console program as a Wayland client of a real compositor (weston, on an X display of the
// test's own), its jog button held with Space from the compositor's keyboard. When another
// window takes the keyboard focus, the compositor sends the release of Space to that window,
// never to the console: the console takes the loss of the focus for a cancelled hold, as under X.
// A continuous jog stops, a step move or an origin return never starts, and once the focus is
// back Space drives the button as before.

#include "tests/app/LeaseWatch.h"
#include "tests/app/SignalOutcome.h"
#include "tests/app/WestonOnX.h"
#include "tests/app/XDisplay.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

namespace {

constexpr int kWaitMs = XDisplay::kWaitMs;
constexpr int kHoldMs = 1000;
constexpr qint64 kFrozenToStopNs = 500'000'000;
const QString kOpening = QStringLiteral("X\r%X\r?X\r");

// Starts the console on the compositor with port 1 on the simulated controller and waits for its
// opening refresh, which comes once its window stands on the screen.
bool StartConsole(QProcess& console, SimEndpoint& sim, const WestonOnX& weston)
{
    console.setProcessEnvironment(weston.ClientEnvironment());
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    console.start(QStringLiteral(KORVO_CONSOLE_PROGRAM),
                  {QStringLiteral("--no-settings"), QStringLiteral("--port"), QStringLiteral("1=") + sim.SlavePath()});
    return console.waitForStarted(kWaitMs) && QTest::qWaitFor([&] { return Sent(sim) == kOpening; }, 20000);
}

bool Stop(QProcess& console)
{
    console.terminate();
    return console.waitForFinished(kWaitMs);
}

} // namespace

class TestWaylandJog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void focusTakenWhileSpaceHolds_data();
    void focusTakenWhileSpaceHolds();
    void frozenCompositorIsALostHold();

private:
    XDisplay m_display;
    std::unique_ptr<WestonOnX> m_weston;
};

void TestWaylandJog::initTestCase()
{
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
    m_weston = std::make_unique<WestonOnX>(m_display);
    QVERIFY2(m_weston->Start(&error), qPrintable(error));
}

void TestWaylandJog::cleanup()
{
    m_weston->Keys({QStringLiteral("keyup"), QStringLiteral("space")});
}

void TestWaylandJog::focusTakenWhileSpaceHolds_data()
{
    QTest::addColumn<int>("downs");    // arrow-key presses in the drive modes: 0 continuous, 1 step, 2 origin
    QTest::addColumn<QString>("hold"); // what the hold sends, as a pattern
    QTest::addColumn<QString>("next"); // what the next press and release of Space sends

    const QString jog = QStringLiteral("XP9999999L100R200F2000UG\r(?:%X\r\\?X\r)*+E\r(?:%X\r)++\\?X\r");
    QTest::newRow("continuous") << 0 << jog << jog;
    QTest::newRow("step") << 1 << QString() << QStringLiteral("XP100L100R200F2000UG\r(?:%X\r|\\?X\r)*+");
    QTest::newRow("origin") << 2 << QString() << QStringLiteral("XL100R200F2000\rXO\r(?:%X\r|\\?X\r)*+");
}

void TestWaylandJog::focusTakenWhileSpaceHolds()
{
    QFETCH(int, downs);
    QFETCH(QString, hold);
    QFETCH(QString, next);

    const LeaseWatch lease;
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    // The origin sensor a hundred pulses away.
    sim.SetPosition(0, -4900);
    QProcess console;
    QVERIFY(StartConsole(console, sim, *m_weston));

    // From the port list, where the focus starts, to the drive modes, the mode, and on to >>> past
    // the pulse count (in step movement), Position setting, Axis settings and <<<.
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
    for (int i = 0; i < 5; ++i)
        keys << QStringLiteral("Tab");
    for (int i = 0; i < downs; ++i)
        keys << QStringLiteral("Down");
    for (int i = 0; i < (downs == 1 ? 5 : 4); ++i)
        keys << QStringLiteral("Tab");
    QVERIFY(m_weston->Keys(keys));
    sim.Trace().Clear();

    QVERIFY(m_weston->Keys({QStringLiteral("keydown"), QStringLiteral("space")}));
    if (downs == 0)
        QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);
    QTest::qWait(kHoldMs);
    if (downs != 0)
        QCOMPARE(Sent(sim), QString());

    // Another program's window takes the keyboard focus: a second console, on a line of its own.
    SimEndpoint otherSim(FastLine());
    QVERIFY(otherSim.Start());
    QProcess other;
    QVERIFY(StartConsole(other, otherSim, *m_weston));
    QTRY_VERIFY_WITH_TIMEOUT(!sim.IsMoving(0) && (hold.isEmpty() || Sent(sim).endsWith(QStringLiteral("?X\r"))), 20000);
    QVERIFY(m_weston->Keys({QStringLiteral("keyup"), QStringLiteral("space")}));
    const QString sentAtTheLoss = Sent(sim);
    QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(hold)).match(sentAtTheLoss).hasMatch(),
             qPrintable(Escaped(sentAtTheLoss)));

    // The second window closes and the focus comes back to >>>: Space pressed and let go drives
    // the axis once, and shows that nothing was sent in between.
    QVERIFY(Stop(other));
    // The compositor gives the focus back once the window has gone; a key sent before that
    // reaches nobody. A lone release of Space first: the hold is over, it does nothing.
    bool bDriven = false;
    for (int i = 0; i < 10 && !bDriven; ++i) {
        QVERIFY(m_weston->Keys({QStringLiteral("keyup"), QStringLiteral("space")}));
        QVERIFY(m_weston->Keys({QStringLiteral("key"), QStringLiteral("space")}));
        bDriven = QTest::qWaitFor([&] { return Sent(sim).size() > sentAtTheLoss.size(); }, 1000);
    }
    QVERIFY(bDriven);
    QTRY_VERIFY_WITH_TIMEOUT(!sim.IsMoving(0) && Sent(sim).endsWith(QStringLiteral("?X\r")), 20000);
    const QString sent = Sent(sim);
    QVERIFY2(QRegularExpression(QStringLiteral("^%1%2$").arg(hold, next)).match(sent).hasMatch(),
             qPrintable(Escaped(sent)));
    QCOMPARE(console.state(), QProcess::Running);
    QVERIFY(Stop(console));
}

// The compositor stopped while Space holds a continuous jog: nobody can see the axis, let go or
// press STOP. The console stops the axis itself within half a second and lives on; the release
// of Space that reaches it once the compositor goes on starts nothing.
void TestWaylandJog::frozenCompositorIsALostHold()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QProcess console;
    QVERIFY(StartConsole(console, sim, *m_weston));
    // From the port list, where the focus starts, past the fields, the drive modes, Position
    // setting, Axis settings and <<< to >>>.
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
    for (int i = 0; i < 9; ++i)
        keys << QStringLiteral("Tab");
    QVERIFY(m_weston->Keys(keys));
    sim.Trace().Clear();
    QVERIFY(m_weston->Keys({QStringLiteral("keydown"), QStringLiteral("space")}));
    QTRY_VERIFY2_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 3,
                              qPrintable(Escaped(Sent(sim))), kWaitMs);

    const qint64 frozenAt = sim.NowNs();
    QVERIFY(m_weston->Freeze());
    auto thaw = qScopeGuard([this] { m_weston->Thaw(); });
    QTRY_VERIFY_WITH_TIMEOUT(!sim.IsMoving(0), kWaitMs);
    qint64 stoppedAt = -1;
    for (const TraceEntry& entry : sim.Trace().Entries()) {
        if (entry.direction == TraceDirection::HostToController && entry.byte == 'E' && entry.timeNs >= frozenAt) {
            stoppedAt = entry.timeNs;
            break;
        }
    }
    QVERIFY(stoppedAt >= 0);
    qInfo("E came %.0f ms after the compositor froze", double(stoppedAt - frozenAt) / 1e6);
    QVERIFY2(stoppedAt - frozenAt < kFrozenToStopNs,
             qPrintable(QStringLiteral("E came %1 ms after the freeze").arg(double(stoppedAt - frozenAt) / 1e6)));
    QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).endsWith(QStringLiteral("?X\r")), kWaitMs);

    QVERIFY(m_weston->Thaw());
    thaw.dismiss();
    QVERIFY(m_weston->Keys({QStringLiteral("keyup"), QStringLiteral("space")}));
    QTest::qWait(1000);
    const QString sent = Sent(sim);
    QVERIFY2(QRegularExpression(QStringLiteral("^XP9999999L100R200F2000UG\r(?:%X\r\\?X\r)*+E\r(?:%X\r)++\\?X\r$"))
                 .match(sent)
                 .hasMatch(),
             qPrintable(Escaped(sent)));
    QCOMPARE(console.state(), QProcess::Running);
    QVERIFY(Stop(console));
}

QTEST_MAIN(TestWaylandJog)
#include "tst_waylandjog.moc"
