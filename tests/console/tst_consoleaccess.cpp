// The console for an operator with the keyboard alone or a screen reader: the names the
// accessibility interface gives the controls, the Tab order with the drive modes as one stop, the
// arrow keys and the accessibility Toggle action choosing the drive mode, the form and the line
// following the checked mode, and every status text readable in full.

#include "tests/console/FakeLineHarness.h"

#include "console/CommandText.h"
#include "framework/Messages.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QtTest>

namespace {

QAccessibleInterface* Accessible(QWidget* control)
{
    return QAccessible::queryAccessibleInterface(control);
}

// The text of the label a control is labelled by, empty when none labels it.
QString LabelledBy(QWidget* control)
{
    const auto labels = Accessible(control)->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

// What a screen reader calls the control: its accessible name or, for a drop-down list, which Qt
// names by its current item on Linux, the label it is labelled by.
QString SpokenName(QWidget* control)
{
    if (Accessible(control)->role() == QAccessible::ComboBox)
        return LabelledBy(control);
    return Accessible(control)->text(QAccessible::Name);
}

// The accessibility interface's Toggle action, as a screen reader or an on-screen keyboard runs it.
bool Toggle(QWidget* radio)
{
    QAccessibleActionInterface* actions = Accessible(radio)->actionInterface();
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::toggleAction());
    return true;
}

int CheckedMode(FakeLineHarness& h)
{
    return h.Console().GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN);
}

bool ActivateConsole(FakeLineHarness& h)
{
    h.Console().activateWindow();
    return QTest::qWaitForWindowActive(&h.Console());
}

void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

} // namespace

class TestConsoleAccess : public QObject
{
    Q_OBJECT

private slots:
    void labelledControls_data();
    void labelledControls();
    void tabOrder_data();
    void tabOrder();
    void arrowKeysMoveTheDriveMode();
    void toggleActionChoosesTheDriveMode_data();
    void toggleActionChoosesTheDriveMode();
    void statusReadableInFull_data();
    void statusReadableInFull();
};

void TestConsoleAccess::labelledControls_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("label");
    QTest::newRow("port list") << int(IDC_COMBO_COMMPORT) << "Commport";
    QTest::newRow("axis list") << int(IDC_COMBO_AXIS) << "Axis";
    QTest::newRow("initial speed") << int(IDC_EDIT_INITIAL_SPEED) << "Initial speed";
    QTest::newRow("acceleration") << int(IDC_EDIT_ACCELERATION) << "Acceleration";
    QTest::newRow("driving speed") << int(IDC_EDIT_DRIVING_SPEED) << "Driving speed";
    QTest::newRow("pulse") << int(IDC_EDIT_PULSE) << "Pulse";
    QTest::newRow("position") << int(IDC_EDIT_POSITION) << "Position:";
    QTest::newRow("status") << int(IDC_EDIT_STATUS) << "Status:";
}

// Each field and list is labelled by the label that stands by it in the form; a field takes the
// label's text as its name, a list keeps its current item as its value.
void TestConsoleAccess::labelledControls()
{
    QFETCH(int, id);
    QFETCH(QString, label);

    FakeLineHarness h;
    QVERIFY(h.Start());
    QWidget* control = h.Control(id);
    QCOMPARE(LabelledBy(control), label);
    QCOMPARE(SpokenName(control), label);
    QCOMPARE(Accessible(control)->text(QAccessible::Value), h.Text(id));
    if (qobject_cast<QLineEdit*>(control))
        QCOMPARE(Accessible(control)->text(QAccessible::Name), label);
}

void TestConsoleAccess::tabOrder_data()
{
    QTest::addColumn<int>("mode"); // 0: as the console opens
    QTest::addColumn<QList<int>>("stops");
    QTest::addColumn<QStringList>("names");

    const QList<int> lead{IDC_COMBO_COMMPORT, IDC_COMBO_AXIS, IDC_EDIT_INITIAL_SPEED, IDC_EDIT_ACCELERATION,
                          IDC_EDIT_DRIVING_SPEED};
    const QStringList leadNames{"Commport", "Axis", "Initial speed", "Acceleration", "Driving speed"};
    const QList<int> buttons{IDC_BUTTON_POSITION_SETTING,
                             IDC_BUTTON_AXIS_SETTINGS,
                             IDC_BUTTON_MINUS,
                             IDC_BUTTON_PLUS,
                             IDC_BUTTON_STOP,
                             IDOK,
                             IDCANCEL};
    auto buttonNames = [](const char* minus, const char* plus) {
        return QStringList{"Position setting", "Axis settings...", minus, plus, "STOP", "OK", "Cancel"};
    };
    // The drive modes take the place of their first button, held by the checked one; the pulse
    // field is a stop only while it is enabled, in step movement.
    QTest::newRow("as the console opens") << 0 << lead + QList<int>{IDC_RADIO_CONTINUOUS} + buttons
                                          << leadNames + QStringList{"Continuous movement"} + buttonNames("<<<", ">>>");
    QTest::newRow("continuous movement") << int(IDC_RADIO_CONTINUOUS)
                                         << lead + QList<int>{IDC_RADIO_CONTINUOUS} + buttons
                                         << leadNames + QStringList{"Continuous movement"}
                                                + buttonNames("<<<Move(-)", "Move(+)>>>");
    QTest::newRow("step movement") << int(IDC_RADIO_STEP) << lead + QList<int>{IDC_RADIO_STEP, IDC_EDIT_PULSE} + buttons
                                   << leadNames + QStringList{"Step movement", "Pulse"}
                                          + buttonNames("<<<Move(-)", "Move(+)>>>");
    QTest::newRow("origin reversion") << int(IDC_RADIO_ORIGIN) << lead + QList<int>{IDC_RADIO_ORIGIN} + buttons
                                      << leadNames + QStringList{"Origin reversion"} + buttonNames("Origin", "Origin");
}

// Tab from the port list, where the focus starts, through every stop and round to the port list
// again; Shift+Tab goes the same way back. Each stop tells a screen reader its name.
void TestConsoleAccess::tabOrder()
{
    QFETCH(int, mode);
    QFETCH(QList<int>, stops);
    QFETCH(QStringList, names);

    FakeLineHarness h;
    QVERIFY(h.Start());
    if (mode != 0)
        h.Click(mode);
    QVERIFY(ActivateConsole(h));
    h.Control(IDC_COMBO_COMMPORT)->setFocus(Qt::TabFocusReason);

    QList<int> visited;
    QStringList spoken;
    for (int i = 0; i < stops.size(); ++i) {
        visited << GetDlgCtrlID(QApplication::focusWidget());
        spoken << SpokenName(QApplication::focusWidget());
        PressKey(Qt::Key_Tab);
    }
    QCOMPARE(visited, stops);
    QCOMPARE(spoken, names);
    QCOMPARE(QApplication::focusWidget(), h.Control(IDC_COMBO_COMMPORT));

    QList<int> back;
    for (int i = 0; i < stops.size(); ++i) {
        PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        back.prepend(GetDlgCtrlID(QApplication::focusWidget()));
    }
    QCOMPARE(back, stops);
}

// In the drive modes' stop the arrow keys move the choice, and the form follows at each step;
// Tab then leaves the group from the new choice. Nothing goes on the line.
void TestConsoleAccess::arrowKeysMoveTheDriveMode()
{
    FakeLineHarness h;
    QVERIFY(h.Start());
    h.ClearLine();
    QVERIFY(ActivateConsole(h));
    h.Control(IDC_EDIT_DRIVING_SPEED)->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), h.Control(IDC_RADIO_CONTINUOUS));

    PressKey(Qt::Key_Down);
    QCOMPARE(CheckedMode(h), int(IDC_RADIO_STEP));
    QCOMPARE(QApplication::focusWidget(), h.Control(IDC_RADIO_STEP));
    QVERIFY(h.Enabled(IDC_EDIT_PULSE));
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), QStringLiteral("Move(+)>>>"));
    QCOMPARE(h.Text(IDC_BUTTON_MINUS), QStringLiteral("<<<Move(-)"));

    PressKey(Qt::Key_Down);
    QCOMPARE(CheckedMode(h), int(IDC_RADIO_ORIGIN));
    QVERIFY(!h.Enabled(IDC_EDIT_PULSE));
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), QStringLiteral("Origin"));
    QCOMPARE(h.Text(IDC_BUTTON_MINUS), QStringLiteral("Origin"));
    // The last mode is the end of the group.
    PressKey(Qt::Key_Down);
    QCOMPARE(CheckedMode(h), int(IDC_RADIO_ORIGIN));

    PressKey(Qt::Key_Up);
    QCOMPARE(CheckedMode(h), int(IDC_RADIO_STEP));
    QVERIFY(h.Enabled(IDC_EDIT_PULSE));
    PressKey(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), h.Control(IDC_EDIT_PULSE));
    PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), h.Control(IDC_RADIO_STEP));
    PressKey(Qt::Key_Up);
    QCOMPARE(CheckedMode(h), int(IDC_RADIO_CONTINUOUS));
    QVERIFY(!h.Enabled(IDC_EDIT_PULSE));
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), QStringLiteral("Move(+)>>>"));
    QCOMPARE(h.Sent(), QString());
}

void TestConsoleAccess::toggleActionChoosesTheDriveMode_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("pulseEnabled");
    QTest::addColumn<QString>("plusCaption");
    QTest::addColumn<QString>("minusCaption");
    QTest::addColumn<QString>("lineStart"); // what a press and release of ">>>" sends first
    QTest::addColumn<QString>("lineHas");   // and what follows

    QTest::newRow("step movement") << int(IDC_RADIO_CONTINUOUS) << int(IDC_RADIO_STEP) << true << "Move(+)>>>"
                                   << "<<<Move(-)"
                                   << "XP100L100R200F2000UG\r"
                                   << "%X\r";
    QTest::newRow("origin reversion") << int(IDC_RADIO_CONTINUOUS) << int(IDC_RADIO_ORIGIN) << false << "Origin"
                                      << "Origin"
                                      << "XL100R200F2000\rXO\r"
                                      << "%X\r";
    QTest::newRow("continuous movement") << int(IDC_RADIO_STEP) << int(IDC_RADIO_CONTINUOUS) << false << "Move(+)>>>"
                                         << "<<<Move(-)"
                                         << "XP9999999L100R200F2000UG\r"
                                         << "E\r";
}

// The Toggle action checks a drive mode without a click: the pulse field, the captions and what a
// release of ">>>" does follow the checked mode all the same.
void TestConsoleAccess::toggleActionChoosesTheDriveMode()
{
    QFETCH(int, from);
    QFETCH(int, mode);
    QFETCH(bool, pulseEnabled);
    QFETCH(QString, plusCaption);
    QFETCH(QString, minusCaption);
    QFETCH(QString, lineStart);
    QFETCH(QString, lineHas);

    FakeLineHarness h;
    QVERIFY(h.Start());
    // The origin return starts a hundred pulses off the origin sensor.
    h.Controller().SetPosition(0, -4900);
    if (from != CheckedMode(h))
        QVERIFY(Toggle(h.Control(from)));
    QCOMPARE(CheckedMode(h), from);

    QVERIFY(Toggle(h.Control(mode)));
    QCOMPARE(CheckedMode(h), mode);
    QCOMPARE(h.Enabled(IDC_EDIT_PULSE), pulseEnabled);
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), plusCaption);
    QCOMPARE(h.Text(IDC_BUTTON_MINUS), minusCaption);

    h.ClearLine();
    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    // The move, or the jog and its stop, ends with the position read back, the controls enabled.
    QVERIFY(QTest::qWaitFor(
        [&] { return h.Sent().contains(lineHas) && h.Sent().endsWith(QStringLiteral("?X\r")) && h.Enabled(IDOK); },
        20000));
    QVERIFY2(h.Sent().startsWith(lineStart), qPrintable(h.Sent()));
    QCOMPARE(h.Enabled(IDC_EDIT_PULSE), pulseEnabled);
}

void TestConsoleAccess::statusReadableInFull_data()
{
    QTest::addColumn<QString>("status");
    for (const char* status : {"On moving", "Stop", "CW limit detection", "CCW limit detection", "Origin position",
                               "The axis cannot be selected.", "Commport character string transmission error",
                               "Commport character string receiving error", "Commport communication error"})
        QTest::newRow(status) << QString::fromLatin1(status);
    for (const QString& status :
         {KorvoText::kAtUpperSoftLimit, KorvoText::kAtLowerSoftLimit, KorvoText::kPositionNotCurrent})
        QTest::newRow(qPrintable(status)) << status;
}

// The status field keeps the form's geometry, narrower than some texts in this platform's font;
// its tooltip and its description to a screen reader hold the whole text, as its value does.
void TestConsoleAccess::statusReadableInFull()
{
    QFETCH(QString, status);

    FakeLineHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    CKorvoRS232CControlDlg::LineOperations(console).SetStatusText(status);
    console.UpdateData(false);

    QWidget* field = h.Control(IDC_EDIT_STATUS);
    QCOMPARE(field->geometry(), console.MapDialogRect(177, 140, 121, 17));
    QCOMPARE(h.Status(), status);
    QCOMPARE(field->toolTip(), status);
    QCOMPARE(Accessible(field)->text(QAccessible::Description), status);
    QCOMPARE(Accessible(field)->text(QAccessible::Value), status);
}

QTEST_MAIN(TestConsoleAccess)
#include "tst_consoleaccess.moc"
