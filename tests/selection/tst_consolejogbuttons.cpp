// The two jog buttons as the console attaches them: its own press-and-hold button members in the
// template's places, and a press and release through the window reaching the console.

#include "tests/console/ConsoleHarness.h"
#include "tests/selection/SelectionFixture.h"

#include "framework/DataExchange.h"
#include "framework/Messages.h"
#include "widgets/MyButton.h"

#include <QtTest>

namespace {

CMyButton* JogButton(ConsoleHarness& h, int id)
{
    return qobject_cast<CMyButton*>(h.Control(id));
}

// Hands the console the messages the button has posted so far, in their order.
void DeliverPostedMessages(ConsoleHarness& h)
{
    QCoreApplication::sendPostedEvents(&h.Console(), CMessageEvent::EventType());
}

} // namespace

class TestConsoleJogButtons : public QObject
{
    Q_OBJECT

private slots:
    void jogControlsArePressAndHoldButtons();
    void attachedButtonKeepsItsTemplatePlace_data();
    void attachedButtonKeepsItsTemplatePlace();
    void tabOrderRunsThroughTheAttachedButtons();
    void stepMoveStartsOnTheRelease_data();
    void stepMoveStartsOnTheRelease();
    void stepModeRefusedPressCancelsTheHold();
};

// The two jog controls are press-and-hold buttons, attached once: no other widget answers to
// their identifiers, and each reports to the console under its own.
void TestConsoleJogButtons::jogControlsArePressAndHoldButtons()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    for (int id : {IDC_BUTTON_MINUS, IDC_BUTTON_PLUS}) {
        CMyButton* button = JogButton(h, id);
        QVERIFY(button);
        QVERIFY(button->IsAttached());
        QCOMPARE(button->parentWidget(), &h.Console());
        int holders = 0;
        for (const QWidget* widget : h.Console().findChildren<QWidget*>())
            holders += GetDlgCtrlID(widget) == id ? 1 : 0;
        QCOMPARE(holders, 1);
    }
}

void TestConsoleJogButtons::attachedButtonKeepsItsTemplatePlace_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("rect"); // dialog units

    QTest::newRow("minus") << int(IDC_BUTTON_MINUS) << QStringLiteral("<<<") << QRect(151, 181, 51, 32);
    QTest::newRow("plus") << int(IDC_BUTTON_PLUS) << QStringLiteral(">>>") << QRect(253, 181, 51, 32);
}

void TestConsoleJogButtons::attachedButtonKeepsItsTemplatePlace()
{
    QFETCH(int, id);
    QFETCH(QString, caption);
    QFETCH(QRect, rect);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CMyButton* button = JogButton(h, id);
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->geometry(), h.Console().MapDialogRect(rect.x(), rect.y(), rect.width(), rect.height()));
    QCOMPARE(button->parentWidget(), &h.Console());
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    QCOMPARE(button->font(), h.Control(IDC_BUTTON_STOP)->font());
}

// The tab order is the template's, with the attached buttons in the places of the ones they
// replaced.
void TestConsoleJogButtons::tabOrderRunsThroughTheAttachedButtons()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    // A drive-mode click moves the radio check, and with it the radio group's tab stop.
    h.Click(IDC_RADIO_STEP);
    const QList<int> expected{IDC_COMBO_COMMPORT,
                              IDC_COMBO_AXIS,
                              IDC_EDIT_INITIAL_SPEED,
                              IDC_EDIT_ACCELERATION,
                              IDC_EDIT_DRIVING_SPEED,
                              IDC_RADIO_STEP,
                              IDC_EDIT_PULSE,
                              IDC_BUTTON_POSITION_SETTING,
                              IDC_BUTTON_AXIS_SETTINGS,
                              IDC_BUTTON_MINUS,
                              IDC_BUTTON_PLUS,
                              IDC_BUTTON_STOP,
                              IDOK,
                              IDCANCEL};
    QList<int> chain;
    QWidget* widget = h.Control(IDC_COMBO_COMMPORT);
    for (int i = 0; i < expected.size(); ++i) {
        chain << GetDlgCtrlID(widget);
        do {
            widget = widget->nextInFocusChain();
        } while (!(widget->focusPolicy() & Qt::TabFocus) || GetDlgCtrlID(widget) < 0);
    }
    QCOMPARE(chain, expected);
}

void TestConsoleJogButtons::stepMoveStartsOnTheRelease_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("position");

    QTest::newRow("plus") << int(IDC_BUTTON_PLUS) << QStringLiteral("XP100L100R200F2000UG") << QStringLiteral("-20");
    QTest::newRow("minus") << int(IDC_BUTTON_MINUS) << QStringLiteral("XP100L100R200F2000DG") << QStringLiteral("-220");
}

// In step mode a press through the window reaches the console and sends nothing; the release
// sends the step move of that button's direction, the wait follows and ends with a refresh.
void TestConsoleJogButtons::stepMoveStartsOnTheRelease()
{
    QFETCH(int, id);
    QFETCH(QString, command);
    QFETCH(QString, position);

    ConsoleHarness h;
    h.Sim().SetPosition(0, -120);
    QVERIFY(h.Start());
    h.Click(IDC_RADIO_STEP);
    h.ClearLine();

    h.PressJog(id);
    QVERIFY(JogButton(h, id)->isDown());
    DeliverPostedMessages(h);
    QCOMPARE(h.Sent(), QString());
    QVERIFY(h.Reports().isEmpty());

    h.ReleaseJog(id);
    QVERIFY(!JogButton(h, id)->isDown());
    QTRY_VERIFY_WITH_TIMEOUT(h.Sent().endsWith(QStringLiteral("\r?X\r")), 10000);
    const QString sent = h.Sent();
    QVERIFY2(sent.startsWith(command + QStringLiteral("\r%X\r")), qPrintable(sent));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), position);
    QCOMPARE(h.Sim().Position(0), position.toLongLong());
    for (int control : kOperatingControls)
        QVERIFY(h.Enabled(control));
    QVERIFY(h.Enabled(IDC_EDIT_PULSE));
}

// With a field it cannot read, the press validates and reports it, and nothing goes on the line.
// The refused press puts the focus on the field, which takes the hold from the button: the hold
// is cancelled, and the release that follows reaches nobody.
void TestConsoleJogButtons::stepModeRefusedPressCancelsTheHold()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    h.Click(IDC_RADIO_STEP);
    h.Type(IDC_EDIT_PULSE, QStringLiteral("many"));
    h.ClearLine();

    h.PressJog(IDC_BUTTON_PLUS);
    DeliverPostedMessages(h);
    QVERIFY(!h.Reports().isEmpty());
    h.ReleaseJog(IDC_BUTTON_PLUS);
    DeliverPostedMessages(h);
    QCOMPARE(h.TakeReports(), QStringList{IntegerRequiredMessage()});
    QCOMPARE(h.Console().focusWidget(), h.Control(IDC_EDIT_PULSE));
    QCOMPARE(h.Sent(), QString());
}

QTEST_MAIN(TestConsoleJogButtons)
#include "tst_consolejogbuttons.moc"
