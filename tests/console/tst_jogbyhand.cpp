// The jog buttons driven without a mouse, through the real window to the simulated controller:
// Space on the focused button with X's repeats, the fingers of a touch screen, and a screen
// reader's press action, in every drive mode and for every way a hold ends. Each hold gives one
// press and one release, or a cancelled hold: the exact line shows one jog and one stop, one step
// or one origin return, or nothing at all.

#include "tests/console/ConsoleHarness.h"
#include "tests/widgets/Hands.h"

#include "framework/Messages.h"
#include "resources/resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTimer>
#include <QtTest>

namespace {

enum class Input { Key, Finger };
enum class Ending {
    Released,        // let go
    RepeatsReleased, // Space held while X repeats it, then let go
    SlidOffLifted,   // the finger slides off the button and is lifted there
    SecondFinger,    // a second finger on another control and lifted, then the first lifted
    LongPress,       // held past a long press, which the driver turns into the right button, then lifted
    FocusLost,       // another window takes the focus
    OtherKey,        // another key while Space is held
    TouchCancelled,  // the system cancels the touch
};

// What the line carries for a hold in a drive mode: a jog and its stop, a step, an origin return,
// or nothing. A move ends with the position read back. (The patterns take the polls of a wait
// without backtracking: a wait may poll thousands of times.)
enum class Outcome { JogAndStop, Step, OriginReturn, Nothing };

const QString kJogAndStop = QStringLiteral("^XP9999999L100R200F2000UG\r(?:%X\r\\?X\r)*+E\r(?:%X\r)++\\?X\r$");
const QString kStep = QStringLiteral("^XP100L100R200F2000UG\r(?:%X\r|\\?X\r)*+$");
const QString kOriginReturn = QStringLiteral("^XL100R200F2000\rXO\r(?:%X\r|\\?X\r)*+$");

QString PatternOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::JogAndStop:
        return kJogAndStop;
    case Outcome::Step:
        return kStep;
    case Outcome::OriginReturn:
        return kOriginReturn;
    case Outcome::Nothing:
        break;
    }
    return QStringLiteral("^$");
}

// The drive mode's outcome of a hold that was let go or cancelled.
Outcome OutcomeOf(int mode, bool bLetGo)
{
    if (mode == IDC_RADIO_CONTINUOUS)
        return Outcome::JogAndStop;
    if (!bLetGo)
        return Outcome::Nothing;
    return mode == IDC_RADIO_STEP ? Outcome::Step : Outcome::OriginReturn;
}

const QList<std::pair<const char*, int>> kModes{
    {"continuous", IDC_RADIO_CONTINUOUS}, {"step", IDC_RADIO_STEP}, {"origin", IDC_RADIO_ORIGIN}};

void DeliverPostedMessages(ConsoleHarness& h)
{
    QCoreApplication::sendPostedEvents(&h.Console(), CMessageEvent::EventType());
}

QPoint CentreInWindow(QWidget* control)
{
    return control->mapTo(control->window(), control->rect().center());
}

QString Escaped(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

// The console ready in a drive mode, with the origin a hundred pulses away for an origin return.
bool StartIn(ConsoleHarness& h, int mode)
{
    h.Sim().SetPosition(0, -4900);
    if (!h.Start())
        return false;
    h.Click(mode);
    h.Console().activateWindow();
    if (!QTest::qWaitForWindowActive(&h.Console()))
        return false;
    h.ClearLine();
    return true;
}

// The hold is over and whatever it started has ended: the line is quiet, the axis stands, no
// refresh runs and the controls are usable.
bool Settled(ConsoleHarness& h)
{
    DeliverPostedMessages(h);
    const CKorvoRS232CControlDlg& console = h.Console();
    return !h.Sim().IsMoving(0) && !console.IsTimerRunning(console.TimerId()) && h.Enabled(IDOK)
           && h.Enabled(IDC_BUTTON_PLUS);
}

} // namespace

Q_DECLARE_METATYPE(Input)
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Outcome)

class TestJogByHand : public QObject
{
    Q_OBJECT

private slots:
    void holdInEveryDriveMode_data();
    void holdInEveryDriveMode();
    void pressAction_data();
    void pressAction();
    void pressActionValidatesAsAClick_data();
    void pressActionValidatesAsAClick();
    void stopActionInEveryState_data();
    void stopActionInEveryState();
    void spaceOnOtherButtonsIsQtsOwn();
    void secondFingerOnStop_data();
    void secondFingerOnStop();
};

void TestJogByHand::holdInEveryDriveMode_data()
{
    QTest::addColumn<Input>("input");
    QTest::addColumn<int>("mode");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<Outcome>("outcome");

    const QList<std::tuple<const char*, Input, Ending, bool>> endings{
        {"Space let go", Input::Key, Ending::Released, true},
        {"Space held while X repeats it, let go", Input::Key, Ending::RepeatsReleased, true},
        {"Space held, another key", Input::Key, Ending::OtherKey, false},
        {"Space held, another window takes the focus", Input::Key, Ending::FocusLost, false},
        {"finger lifted", Input::Finger, Ending::Released, true},
        {"finger slid off and lifted", Input::Finger, Ending::SlidOffLifted, true},
        {"a second finger elsewhere, then the first lifted", Input::Finger, Ending::SecondFinger, true},
        {"finger held past a long press, lifted", Input::Finger, Ending::LongPress, true},
        {"finger held, the touch cancelled", Input::Finger, Ending::TouchCancelled, false},
        {"finger held, another window takes the focus", Input::Finger, Ending::FocusLost, false},
    };
    for (const auto& [modeName, mode] : kModes) {
        for (const auto& [endingName, input, ending, bLetGo] : endings)
            QTest::addRow("%s: %s", modeName, endingName) << input << mode << ending << OutcomeOf(mode, bLetGo);
    }
}

// The exact line of one hold of ">>>", then after the real release that may still follow, and
// the console usable again.
void TestJogByHand::holdInEveryDriveMode()
{
    QFETCH(Input, input);
    QFETCH(int, mode);
    QFETCH(Ending, ending);
    QFETCH(Outcome, outcome);

    ConsoleHarness h;
    QVERIFY(StartIn(h, mode));
    CKorvoRS232CControlDlg& console = h.Console();
    QWindow* window = console.windowHandle();
    QWidget* button = h.Control(IDC_BUTTON_PLUS);
    const QPoint centre = CentreInWindow(button);
    const QPoint edit = CentreInWindow(h.Control(IDC_EDIT_INITIAL_SPEED));
    QPointingDevice* screen = Hands::TouchScreen();

    int menusOpened = 0;
    QTimer menuWatch;
    menuWatch.setInterval(5);
    connect(&menuWatch, &QTimer::timeout, this, [&menusOpened] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            ++menusOpened;
            menu->close();
        }
    });
    menuWatch.start();

    if (input == Input::Key) {
        button->setFocus(Qt::TabFocusReason);
        if (ending == Ending::RepeatsReleased)
            Hands::HoldKey(window, Qt::Key_Space, 20);
        else
            Hands::Key(window, QEvent::KeyPress, Qt::Key_Space);
    } else {
        QTest::touchEvent(window, screen).press(0, centre, window);
    }
    DeliverPostedMessages(h);
    QVERIFY(qobject_cast<QAbstractButton*>(button)->isDown());
    if (mode == IDC_RADIO_CONTINUOUS)
        QTRY_VERIFY_WITH_TIMEOUT(h.Sim().IsMoving(0), 10000);
    else
        QCOMPARE(h.Sent(), QString());

    QWidget otherWindow;
    otherWindow.resize(120, 80);
    switch (ending) {
    case Ending::Released:
    case Ending::RepeatsReleased:
        if (input == Input::Key) {
            Hands::RepeatKey(window, Qt::Key_Space, ending == Ending::RepeatsReleased ? 20 : 0);
            Hands::Key(window, QEvent::KeyRelease, Qt::Key_Space);
        } else {
            QTest::touchEvent(window, screen).release(0, centre, window);
        }
        break;
    case Ending::SlidOffLifted:
        QTest::touchEvent(window, screen).move(0, edit, window);
        QTest::touchEvent(window, screen).release(0, edit, window);
        break;
    case Ending::SecondFinger:
        QTest::touchEvent(window, screen).stationary(0).press(1, edit, window);
        QTest::touchEvent(window, screen).stationary(0).release(1, edit, window);
        DeliverPostedMessages(h);
        QVERIFY(qobject_cast<QAbstractButton*>(button)->isDown());
        QTest::touchEvent(window, screen).release(0, centre, window);
        break;
    case Ending::LongPress:
        QTest::qWait(2 * QGuiApplication::styleHints()->mousePressAndHoldInterval());
        Hands::LongPressAsRightButton(window, centre);
        DeliverPostedMessages(h);
        QVERIFY(qobject_cast<QAbstractButton*>(button)->isDown());
        QTest::touchEvent(window, screen).release(0, centre, window);
        break;
    case Ending::OtherKey:
        Hands::Key(window, QEvent::KeyPress, Qt::Key_Escape);
        Hands::Key(window, QEvent::KeyRelease, Qt::Key_Escape);
        break;
    case Ending::FocusLost:
        otherWindow.show();
        otherWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&otherWindow));
        break;
    case Ending::TouchCancelled:
        Hands::CancelTouch(window);
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(Settled(h), 20000);
    const QString sent = h.Sent();
    QVERIFY2(QRegularExpression(PatternOf(outcome)).match(sent).hasMatch(), qPrintable(Escaped(sent.right(300))));
    QVERIFY(outcome == Outcome::Nothing || sent.endsWith(QStringLiteral("?X\r")));
    QVERIFY(!qobject_cast<QAbstractButton*>(button)->isDown());
    QCOMPARE(menusOpened, 0);
    QVERIFY(!console.IsEnded());

    // The operator lets go at last, where the hold did not end with a release: nothing more.
    if (ending == Ending::FocusLost) {
        otherWindow.close();
        console.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&console));
    }
    if (input == Input::Key) {
        Hands::Key(window, QEvent::KeyRelease, Qt::Key_Space);
    } else if (ending == Ending::TouchCancelled || ending == Ending::FocusLost) {
        QTest::touchEvent(window, screen).release(0, centre, window);
    }
    QVERIFY(Settled(h));
    QCOMPARE(h.Sent(), sent);
    QCOMPARE(h.TakeReports(), QStringList());
}

void TestJogByHand::pressAction_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("describes"); // a part of the buttons' accessible description

    QTest::newRow("continuous: nothing moves") << int(IDC_RADIO_CONTINUOUS) << Outcome::Nothing << "Hold Space";
    QTest::newRow("step: one step") << int(IDC_RADIO_STEP) << Outcome::Step << "by the pulse count";
    QTest::newRow("origin: one origin return") << int(IDC_RADIO_ORIGIN) << Outcome::OriginReturn << "to the origin";
}

// A screen reader cannot hold a button: its press action is a whole click, which steps or returns
// to the origin, and in continuous movement moves nothing. The description says how to jog.
void TestJogByHand::pressAction()
{
    QFETCH(int, mode);
    QFETCH(Outcome, outcome);
    QFETCH(QString, describes);

    ConsoleHarness h;
    QVERIFY(StartIn(h, mode));
    for (int id : {IDC_BUTTON_MINUS, IDC_BUTTON_PLUS}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(h.Control(id));
        QVERIFY2(accessible->text(QAccessible::Description).contains(describes),
                 qPrintable(accessible->text(QAccessible::Description)));
    }
    QVERIFY(Hands::PressAction(h.Control(IDC_BUTTON_PLUS)));
    QTRY_VERIFY_WITH_TIMEOUT(Settled(h), 20000);
    QVERIFY2(QRegularExpression(PatternOf(outcome)).match(h.Sent()).hasMatch(),
             qPrintable(Escaped(h.Sent().right(300))));
    QVERIFY(outcome == Outcome::Nothing || h.Sent().endsWith(QStringLiteral("?X\r")));
    QCOMPARE(h.TakeReports(), QStringList());
}

void TestJogByHand::pressActionValidatesAsAClick_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("step") << int(IDC_RADIO_STEP);
    QTest::newRow("origin") << int(IDC_RADIO_ORIGIN);
}

// A field that does not validate: the press action reports it once, as a click does, and
// nothing goes on the line.
void TestJogByHand::pressActionValidatesAsAClick()
{
    QFETCH(int, mode);

    ConsoleHarness h;
    QVERIFY(StartIn(h, mode));
    h.Type(IDC_EDIT_DRIVING_SPEED, QStringLiteral("0"));
    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    DeliverPostedMessages(h);
    const QStringList clickReports = h.TakeReports();
    QCOMPARE(clickReports.size(), 1);

    QVERIFY(Hands::PressAction(h.Control(IDC_BUTTON_PLUS)));
    DeliverPostedMessages(h);
    QCOMPARE(h.TakeReports(), clickReports);
    QCOMPARE(h.Sent(), QString());
}

void TestJogByHand::stopActionInEveryState_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("moving"); // the axis moves when STOP's action comes
    QTest::newRow("idle") << int(IDC_RADIO_CONTINUOUS) << false;
    QTest::newRow("continuous jog held with Space") << int(IDC_RADIO_CONTINUOUS) << true;
    QTest::newRow("step move awaited") << int(IDC_RADIO_STEP) << true;
    QTest::newRow("origin return awaited") << int(IDC_RADIO_ORIGIN) << true;
}

// STOP's press action stops the axis whatever the console is doing: the line carries E, the
// status until the axis stands and the position, inside the jog or the wait.
void TestJogByHand::stopActionInEveryState()
{
    QFETCH(int, mode);
    QFETCH(bool, moving);

    ConsoleHarness h;
    if (mode == IDC_RADIO_STEP)
        h.Sim().SetPosition(0, 0);
    QVERIFY(StartIn(h, mode));
    if (mode == IDC_RADIO_STEP)
        h.Type(IDC_EDIT_PULSE, QStringLiteral("9000000"));
    if (mode == IDC_RADIO_ORIGIN)
        h.Sim().SetPosition(0, -5000000);
    h.ClearLine();
    CKorvoRS232CControlDlg& console = h.Console();
    QWindow* window = console.windowHandle();
    QWidget* stop = h.Control(IDC_BUTTON_STOP);
    const QRegularExpression stopped(QStringLiteral("E\r(?:%X\r)++\\?X\r"));

    if (!moving) {
        QVERIFY(Hands::PressAction(stop));
        QTRY_VERIFY_WITH_TIMEOUT(stopped.match(h.Sent()).hasMatch(), 10000);
        QVERIFY2(QRegularExpression(QStringLiteral("^E\r(?:%X\r)++\\?X\r$")).match(h.Sent()).hasMatch(),
                 qPrintable(Escaped(h.Sent())));
        return;
    }
    if (mode == IDC_RADIO_CONTINUOUS) {
        h.Control(IDC_BUTTON_PLUS)->setFocus(Qt::TabFocusReason);
        Hands::Key(window, QEvent::KeyPress, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(h.Sim().IsMoving(0), 10000);
        QVERIFY(Hands::PressAction(stop));
        QTRY_VERIFY_WITH_TIMEOUT(!h.Sim().IsMoving(0) && stopped.match(h.Sent()).hasMatch(), 10000);
        Hands::Key(window, QEvent::KeyRelease, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(Settled(h), 20000);
        QVERIFY2(QRegularExpression(QStringLiteral("^XP9999999L100R200F2000UG\r(?:%X\r\\?X\r)*+E\r(?:%X\r)++\\?X\r"
                                                   "(?:%X\r\\?X\r)*+E\r(?:%X\r)++\\?X\r$"))
                     .match(h.Sent())
                     .hasMatch(),
                 qPrintable(Escaped(h.Sent())));
        return;
    }
    // The action is taken from inside the wait, once it has polled the moving axis.
    bool bActed = false;
    QTimer actor;
    connect(&actor, &QTimer::timeout, &console, [&] {
        if (bActed || !h.Sent().contains(QStringLiteral("%X\r")) || !h.Sim().IsMoving(0))
            return;
        bActed = Hands::PressAction(stop);
    });
    actor.start(10);
    QVERIFY(Hands::PressAction(h.Control(IDC_BUTTON_PLUS)));
    DeliverPostedMessages(h);
    actor.stop();
    QVERIFY(bActed);
    QTRY_VERIFY_WITH_TIMEOUT(Settled(h), 20000);
    const QString command =
        mode == IDC_RADIO_STEP ? QStringLiteral("XP9000000L100R200F2000UG\r") : QStringLiteral("XL100R200F2000\rXO\r");
    QVERIFY2(QRegularExpression(QStringLiteral("^%1(?:%X\r|\\?X\r)*+E\r(?:%X\r)++\\?X\r(?:%X\r|\\?X\r)*+$")
                                    .arg(QRegularExpression::escape(command)))
                 .match(h.Sent())
                 .hasMatch(),
             qPrintable(Escaped(h.Sent())));
    QVERIFY(h.Sim().Position(0) != (mode == IDC_RADIO_STEP ? 9000000 : 0));
}

// Space on a button that is not a jog button is Qt's click, on the release, whatever repeats:
// STOP stops once.
void TestJogByHand::spaceOnOtherButtonsIsQtsOwn()
{
    ConsoleHarness h;
    QVERIFY(StartIn(h, IDC_RADIO_CONTINUOUS));
    QWindow* window = h.Console().windowHandle();
    h.Control(IDC_BUTTON_STOP)->setFocus(Qt::TabFocusReason);
    Hands::HoldKey(window, Qt::Key_Space, 10);
    DeliverPostedMessages(h);
    QCOMPARE(h.Sent(), QString());
    Hands::Key(window, QEvent::KeyRelease, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(h.Sent().endsWith(QStringLiteral("?X\r")), 10000);
    DeliverPostedMessages(h);
    QVERIFY2(QRegularExpression(QStringLiteral("^E\r(?:%X\r)++\\?X\r$")).match(h.Sent()).hasMatch(),
             qPrintable(Escaped(h.Sent())));
}

void TestJogByHand::secondFingerOnStop_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("hold"); // what the hold sends before STOP, as a pattern

    QTest::newRow("continuous") << int(IDC_RADIO_CONTINUOUS)
                                << "XP9999999L100R200F2000UG\r(?:%X\r\\?X\r)*+E\r(?:%X\r)++\\?X\r";
    QTest::newRow("step") << int(IDC_RADIO_STEP) << "";
    QTest::newRow("origin") << int(IDC_RADIO_ORIGIN) << "";
}

// While a finger holds >>>, a second finger on STOP stops: the focus it takes from the jog
// button cancels the hold (a continuous jog stops), and its lift is STOP's click. Lifting the
// first finger afterwards starts nothing.
void TestJogByHand::secondFingerOnStop()
{
    QFETCH(int, mode);
    QFETCH(QString, hold);

    ConsoleHarness h;
    QVERIFY(StartIn(h, mode));
    QWindow* window = h.Console().windowHandle();
    const QPoint centre = CentreInWindow(h.Control(IDC_BUTTON_PLUS));
    const QPoint stop = CentreInWindow(h.Control(IDC_BUTTON_STOP));
    QPointingDevice* screen = Hands::TouchScreen();

    QTest::touchEvent(window, screen).press(0, centre, window);
    DeliverPostedMessages(h);
    if (mode == IDC_RADIO_CONTINUOUS)
        QTRY_VERIFY_WITH_TIMEOUT(h.Sim().IsMoving(0), 10000);
    QTest::touchEvent(window, screen).stationary(0).press(1, stop, window);
    QVERIFY(qobject_cast<QAbstractButton*>(h.Control(IDC_BUTTON_STOP))->isDown());
    QTest::touchEvent(window, screen).stationary(0).release(1, stop, window);
    QTRY_VERIFY_WITH_TIMEOUT(Settled(h) && h.Sent().endsWith(QStringLiteral("?X\r")), 20000);
    QTest::touchEvent(window, screen).release(0, centre, window);
    QVERIFY(Settled(h));
    const QString sent = h.Sent();
    QVERIFY2(QRegularExpression(QStringLiteral("^%1E\r(?:%X\r)++\\?X\r$").arg(hold)).match(sent).hasMatch(),
             qPrintable(Escaped(sent)));
}

QTEST_MAIN(TestJogByHand)
#include "tst_jogbyhand.moc"
