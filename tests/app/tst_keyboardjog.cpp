// The console program under a real X display with X's repeat of held keys on, its jog button
// held with Space from outside (xdotool) for two seconds, in every drive mode and for every way
// the hold ends: let go, another key, another window taking the focus. X repeats the held key
// (as presses alone: the console asks for that); the line shows one jog and its one stop, one
// step, one origin return, or nothing.

#include "resources/resource.h"
#include "tests/app/FocusTaker.h"
#include "tests/app/LeaseWatch.h"
#include "tests/app/XDisplay.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

constexpr int kWaitMs = XDisplay::kWaitMs;
// How long the operator holds Space: X starts repeating a held key after 660 ms, then repeats
// it 25 times a second.
constexpr int kHoldMs = 2000;

enum class Ending { Released, OtherKey, FocusLost };

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestKeyboardJog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void spaceHeldWithRepeats_data();
    void spaceHeldWithRepeats();

private:
    XDisplay m_display;
};

void TestKeyboardJog::initTestCase()
{
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
    QVERIFY(m_display.RepeatHeldKeys());
}

void TestKeyboardJog::cleanup()
{
    // A row that failed with Space held leaves the display's keyboard up again.
    m_display.Xdotool({QStringLiteral("keyup"), QStringLiteral("space")});
}

void TestKeyboardJog::spaceHeldWithRepeats_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("hold"); // what the hold sends, as a pattern
    QTest::addColumn<int>("stops");    // how many stop commands, STOP's own included

    const QString jog = QStringLiteral("XP9999999L100R200F2000UG\r(?:%X\r\\?X\r)*+E\r(?:%X\r)++\\?X\r");
    const QString step = QStringLiteral("XP100L100R200F2000UG\r(?:%X\r|\\?X\r)*+");
    const QString origin = QStringLiteral("XL100R200F2000\rXO\r(?:%X\r|\\?X\r)*+");
    const QList<std::tuple<const char*, Ending, bool>> endings{
        {"let go", Ending::Released, true},
        {"another key", Ending::OtherKey, false},
        {"another window takes the focus", Ending::FocusLost, false},
    };
    for (const auto& [name, ending, bLetGo] : endings) {
        QTest::addRow("continuous: %s", name) << int(IDC_RADIO_CONTINUOUS) << ending << jog << 2;
        QTest::addRow("step: %s", name) << int(IDC_RADIO_STEP) << ending << (bLetGo ? step : QString()) << 1;
        QTest::addRow("origin: %s", name) << int(IDC_RADIO_ORIGIN) << ending << (bLetGo ? origin : QString()) << 1;
    }
}

void TestKeyboardJog::spaceHeldWithRepeats()
{
    QFETCH(int, mode);
    QFETCH(Ending, ending);
    QFETCH(QString, hold);
    QFETCH(int, stops);

    const LeaseWatch lease;
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QProcess console;
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    // Another program's window to take the focus: a second console, on a line of its own, its
    // focus in its read-only status field, where the repeats of Space that follow the focus there
    // do nothing.
    FocusTaker other;
    QString otherWindow;
    if (ending == Ending::FocusLost) {
        otherWindow = other.Start(m_display);
        QVERIFY(!otherWindow.isEmpty());
        QVERIFY(m_display.AtControl(otherWindow, IDC_EDIT_STATUS));
        QVERIFY(m_display.Focus(window));
    }

    if (mode != IDC_RADIO_CONTINUOUS)
        QVERIFY(m_display.AtControl(window, mode));
    // The origin sensor a hundred pulses away.
    sim.SetPosition(0, -4900);
    // The focus comes to >>> from the keyboard: from STOP, one step back.
    sim.Trace().Clear();
    QVERIFY(m_display.AtControl(window, IDC_BUTTON_STOP));
    QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).endsWith(QStringLiteral("?X\r")), kWaitMs);
    QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")}).isNull());
    sim.Trace().Clear();

    QVERIFY(!m_display.Xdotool({QStringLiteral("keydown"), QStringLiteral("space")}).isNull());
    if (mode == IDC_RADIO_CONTINUOUS)
        QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0), kWaitMs);
    QTest::qWait(kHoldMs);
    if (mode != IDC_RADIO_CONTINUOUS)
        QCOMPARE(Sent(sim), QString());

    switch (ending) {
    case Ending::Released:
        QVERIFY(!m_display.Xdotool({QStringLiteral("keyup"), QStringLiteral("space")}).isNull());
        break;
    case Ending::OtherKey:
        // Escape would close the console if the button let it through.
        QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}).isNull());
        QTest::qWait(kHoldMs / 4);
        QVERIFY(!m_display.Xdotool({QStringLiteral("keyup"), QStringLiteral("space")}).isNull());
        break;
    case Ending::FocusLost:
        QVERIFY(m_display.Focus(otherWindow));
        // Qt takes a window's loss of the focus for a deactivation only once the focus has not
        // come back within 100 ms; the operator goes on holding Space meanwhile.
        QTest::qWait(kHoldMs / 2);
        QVERIFY(!m_display.Xdotool({QStringLiteral("keyup"), QStringLiteral("space")}).isNull());
        QVERIFY(m_display.Focus(window));
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!sim.IsMoving(0) && (hold.isEmpty() || Sent(sim).endsWith(QStringLiteral("?X\r"))), 20000);

    // STOP, clicked now, comes to the console after whatever the hold caused, and shows that
    // nothing else was sent; a wait that is still ending polls once more and refreshes after it.
    const QString sentBeforeStop = Sent(sim);
    QVERIFY(m_display.AtControl(window, IDC_BUTTON_STOP));
    QTRY_VERIFY2_WITH_TIMEOUT(Sent(sim).size() > sentBeforeStop.size() && Sent(sim).endsWith(QStringLiteral("?X\r")),
                              qPrintable(Escaped(Sent(sim).right(200))), 20000);
    const QString sent = Sent(sim);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^%1E\r(?:%X\r)++\\?X\r(?:%X\r|\\?X\r)*+$").arg(hold)).match(sent).hasMatch(),
        qPrintable(Escaped(sent)));
    QCOMPARE(sent.count(QStringLiteral("E\r")), stops);
    QCOMPARE(console.state(), QProcess::Running);

    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
    QVERIFY(other.End());
}

QTEST_MAIN(TestKeyboardJog)
#include "tst_keyboardjog.moc"
