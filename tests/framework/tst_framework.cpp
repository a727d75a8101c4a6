// The dialog layer: integers as the data exchange reads them, dialogs built from templates,
// the one-timer-per-identifier rule and posted messages.

#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/Messages.h"
#include "framework/WholeSecondClock.h"
#include "resources/DialogTemplate.h"
#include "resources/resource.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <limits>

namespace {

// A dialog on the Input position template with one validated field, to drive the exchange.
class ProbeDialog : public CDialog
{
public:
    explicit ProbeDialog(QWidget* parent = nullptr) : CDialog(IDD_SETPOSITION, parent) {}
    int m_nValue = 0;
    int m_nTicks = 0;
    QVector<CMessageEvent*> m_messages;
    QList<int> m_messageIds;

protected:
    // The order matters: DDX_Text stores the number before DDV_MinMaxInt checks it. A 6 is
    // therefore refused with 6 already in m_nValue, while a text that is no integer leaves the old
    // value there.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_EDIT_INPUT_POSITION, m_nValue);
        DDV_MinMaxInt(pDX, m_nValue, -5, 5);
    }
    // Counts the ticks of any timer, whatever its identifier, so a test using it should run one
    // timer at a time.
    void OnTimer(unsigned) override { ++m_nTicks; }
    // Keeps only the identifiers, in order of arrival.
    void OnMessage(const CMessageEvent& message) override { m_messageIds << message.message(); }
};

} // namespace

// The dialogs are local to each test, so that reporters, timers and checked buttons do not carry
// over from one test to the next.
class TestFramework : public QObject
{
    Q_OBJECT

private slots:
    void parseInteger_data();
    void parseInteger();
    void exchangeReportsAndStopsAtFailure_data();
    void exchangeReportsAndStopsAtFailure();
    void eachDialogReportsWhereItsOwnerDoes();
    void consoleTemplateBuildsEveryControl();
    void dialogUnitsFollowTheFont();
    void tabOrderIsTemplateOrder();
    void labelsNameTheirControls_data();
    void labelsNameTheirControls();
    void timerRestartsUnderSameIdentifier();
    void postedMessagesArriveInOrderLater();
    void secondClockTellsTimeUntilAReading_data();
    void secondClockTellsTimeUntilAReading();
};

// In the refused rows the 0 is only a filler, since parseInteger does not compare it there.
void TestFramework::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "100" << true << 100;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("negative") << "-250" << true << -250;
    QTest::newRow("plus sign") << "+7" << true << 7;
    // Blanks and tabs are passed over at both ends only; between digits, as in "1 2" below, they
    // make the text no integer.
    QTest::newRow("blanks around") << "  42\t " << true << 42;
    QTest::newRow("int max") << "2147483647" << true << std::numeric_limits<int>::max();
    QTest::newRow("int min") << "-2147483648" << true << std::numeric_limits<int>::min();
    // Beyond either end of int the text is refused, neither wrapped round nor cut to the nearest
    // limit.
    QTest::newRow("one past int max") << "2147483648" << false << 0;
    QTest::newRow("one past int min") << "-2147483649" << false << 0;
    QTest::newRow("far too large") << "99999999999999999999" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("digits then letters") << "12ab" << false << 0;
    QTest::newRow("inner blank") << "1 2" << false << 0;
    QTest::newRow("two signs") << "--1" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
}

void TestFramework::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // No row expects 12345, so finding it afterwards shows that a refused text leaves the caller's
    // variable untouched.
    int parsed = 12345;
    QCOMPARE(ParseDialogInteger(text, &parsed), ok);
    if (ok)
        QCOMPARE(parsed, value);
    else
        QCOMPARE(parsed, 12345);
}

// The stored column is what m_nValue holds after the exchange, starting from 1. It changes to 6
// even though 6 is refused, but stays 1 when the text cannot be read.
void TestFramework::exchangeReportsAndStopsAtFailure_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("message");
    QTest::newRow("in range") << "5" << true << 5 << QString();
    QTest::newRow("lower bound") << "-5" << true << -5 << QString();
    QTest::newRow("above range, value already stored") << "6" << false << 6 << IntegerRangeMessage(-5, 5);
    QTest::newRow("not an integer, value kept") << "x" << false << 1 << IntegerRequiredMessage();
}

void TestFramework::exchangeReportsAndStopsAtFailure()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, stored);
    QFETCH(QString, message);

    QStringList reports;
    ProbeDialog dialog;
    dialog.SetValidationReporter([&](QWidget*, const QString& m) { reports << m; });
    // The value must be set before Create(), which fills the field from it; the check of the
    // field's text below relies on that.
    dialog.m_nValue = 1;
    QVERIFY(dialog.Create());
    auto* edit = dialog.GetDlgItemAs<QLineEdit>(IDC_EDIT_INPUT_POSITION);
    QCOMPARE(edit->text(), QStringLiteral("1"));
    edit->setText(text);
    QCOMPARE(dialog.UpdateData(true), ok);
    QCOMPARE(dialog.m_nValue, stored);
    if (ok) {
        QVERIFY(reports.isEmpty());
    } else {
        // A refusal gives exactly one message, then puts the focus on the field with its whole
        // text selected, so that typing replaces the wrong entry.
        QCOMPARE(reports, QStringList{message});
        QCOMPARE(dialog.focusWidget(), edit);
        QCOMPARE(edit->selectedText(), text);
    }
}

// Reporters belong to dialogs: a dialog reports where it was told to, or where the dialog that
// owns it does, never where an unrelated dialog does.
void TestFramework::eachDialogReportsWhereItsOwnerDoes()
{
    // Declared before the dialogs because their reporters hold references to these lists, which
    // must outlive them.
    QStringList first;
    QStringList second;
    ProbeDialog one;
    one.SetValidationReporter([&](QWidget*, const QString& m) { first << m; });
    ProbeDialog two;
    two.SetValidationReporter([&](QWidget*, const QString& m) { second << m; });
    // It has no reporter of its own and so must find the one of its parent. It is declared after
    // its parent so that it is destroyed first; otherwise the parent would delete a child that
    // lives on the stack.
    ProbeDialog ownedByOne(&one);
    for (ProbeDialog* dialog : {&one, &two, &ownedByOne}) {
        QVERIFY(dialog->Create());
        // 9 lies outside -5 to 5, so every UpdateData(true) below ends in a range message.
        dialog->SetDlgItemText(IDC_EDIT_INPUT_POSITION, QStringLiteral("9"));
    }

    QVERIFY(!two.UpdateData(true));
    QCOMPARE(first, QStringList());
    QCOMPARE(second, QStringList{IntegerRangeMessage(-5, 5)});
    // The message reaches the owner's list, and the second list stays at the one entry it had.
    QVERIFY(!ownedByOne.UpdateData(true));
    QCOMPARE(first, QStringList{IntegerRangeMessage(-5, 5)});
    QCOMPARE(second.size(), 1);
}

void TestFramework::consoleTemplateBuildsEveryControl()
{
    // Create() is not called: the constructor alone already builds the title and the controls that
    // are looked up here.
    CDialog dialog(IDD_KORVORS232CCONTROL_DIALOG);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Korvo Controller Sample Program"));
    QVERIFY(dialog.GetDlgItemAs<QComboBox>(IDC_COMBO_COMMPORT));
    QCOMPARE(dialog.GetDlgItemAs<QComboBox>(IDC_COMBO_COMMPORT)->count(), 5);
    QCOMPARE(dialog.GetDlgItemAs<QComboBox>(IDC_COMBO_AXIS)->itemText(1), QStringLiteral("AXIS 2(Y)"));
    QVERIFY(dialog.GetDlgItemAs<QLineEdit>(IDC_EDIT_POSITION)->isReadOnly());
    QVERIFY(dialog.GetDlgItemAs<QLineEdit>(IDC_EDIT_STATUS)->isReadOnly());
    QVERIFY(!dialog.GetDlgItemAs<QLineEdit>(IDC_EDIT_PULSE)->isReadOnly());
    // A line edit's alignment also carries a vertical part, so only the horizontal bits are
    // compared.
    QCOMPARE(dialog.GetDlgItemAs<QLineEdit>(IDC_EDIT_PULSE)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(dialog.GetDlgItemAs<QLineEdit>(IDC_EDIT_STATUS)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QVERIFY(dialog.GetDlgItemAs<QPushButton>(IDOK)->isDefault());
    QCOMPARE(dialog.GetDlgItemAs<QRadioButton>(IDC_RADIO_ORIGIN)->text(), QStringLiteral("Origin reversion"));
    QCOMPARE(dialog.findChildren<QGroupBox*>().size(), 3);
    // An identifier that the template does not have gives null, so a caller unsure of one must
    // check the result.
    QCOMPARE(dialog.GetDlgItem(4711), nullptr);
}

void TestFramework::dialogUnitsFollowTheFont()
{
    CDialog dialog(IDD_KORVORS232CCONTROL_DIALOG);
    const QSize units = dialog.BaseUnits();
    QVERIFY(units.width() > 0 && units.height() > 0);
    // Four horizontal units make one base width and eight vertical units one base height. With
    // base units of 7 by 15 pixels, (4, 8, 40, 16) becomes a rectangle at (7, 15), 70 wide and 30
    // high.
    QCOMPARE(dialog.MapDialogRect(4, 8, 40, 16),
             QRect(units.width(), units.height(), 10 * units.width(), 2 * units.height()));
    QCOMPARE(dialog.size(), dialog.MapDialogRect(0, 0, 309, 221).size());
    const QRect stop = dialog.GetDlgItem(IDC_BUTTON_STOP)->geometry();
    // Compared through MapDialogRect rather than in pixels, so that the test holds for any font.
    QCOMPARE(stop, dialog.MapDialogRect(203, 181, 50, 32));
    // The jog row: minus left of STOP, plus right of it.
    QVERIFY(dialog.GetDlgItem(IDC_BUTTON_MINUS)->geometry().right() < stop.left());
    QVERIFY(dialog.GetDlgItem(IDC_BUTTON_PLUS)->geometry().left() > stop.right());
}

// The template's order, with the radio group in one place, its first button's: the checked
// button holds it.
void TestFramework::tabOrderIsTemplateOrder()
{
    CDialog dialog(IDD_KORVORS232CCONTROL_DIALOG);
    // Entry 5 is the place of the radio group. The checks below overwrite just that entry, as the
    // other controls must keep their order whichever button is checked.
    QList<int> expected{IDC_COMBO_COMMPORT,
                        IDC_COMBO_AXIS,
                        IDC_EDIT_INITIAL_SPEED,
                        IDC_EDIT_ACCELERATION,
                        IDC_EDIT_DRIVING_SPEED,
                        IDC_RADIO_CONTINUOUS,
                        IDC_EDIT_PULSE,
                        IDC_BUTTON_POSITION_SETTING,
                        IDC_BUTTON_AXIS_SETTINGS,
                        IDC_BUTTON_MINUS,
                        IDC_BUTTON_PLUS,
                        IDC_BUTTON_STOP,
                        IDOK,
                        IDCANCEL};
    // Walks the focus chain from the first control, passing over widgets that Tab does not stop at
    // and those with a negative identifier. The chain is a ring, so the walk ends after as many
    // stops as are expected. A radio button that still took Tab beside the group's holder would
    // shift the later entries and fail the comparison.
    auto tabChain = [&] {
        QList<int> chain;
        QWidget* widget = dialog.GetDlgItem(IDC_COMBO_COMMPORT);
        for (int i = 0; i < expected.size(); ++i) {
            chain << GetDlgCtrlID(widget);
            do {
                widget = widget->nextInFocusChain();
            } while (!(widget->focusPolicy() & Qt::TabFocus) || GetDlgCtrlID(widget) < 0);
        }
        return chain;
    };
    // None checked: the first button holds the group's place.
    QCOMPARE(tabChain(), expected);

    // The button is checked once by code and once by a click, since the group's place must follow
    // the checked button either way.
    dialog.CheckRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN, IDC_RADIO_ORIGIN);
    expected[5] = IDC_RADIO_ORIGIN;
    QCOMPARE(tabChain(), expected);
    dialog.GetDlgItemAs<QRadioButton>(IDC_RADIO_STEP)->click();
    expected[5] = IDC_RADIO_STEP;
    QCOMPARE(tabChain(), expected);
}

void TestFramework::labelsNameTheirControls_data()
{
    QTest::addColumn<int>("templateId");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("name");
    QTest::newRow("Input position field")
        << int(IDD_SETPOSITION) << int(IDC_EDIT_INPUT_POSITION) << false << "Input position";
    QTest::newRow("console's status field")
        << int(IDD_KORVORS232CCONTROL_DIALOG) << int(IDC_EDIT_STATUS) << false << "Status:";
    QTest::newRow("a field put in its place")
        << int(IDD_KORVORS232CCONTROL_DIALOG) << int(IDC_EDIT_STATUS) << true << "Status:";
}

// A label of the template names the control it stands by, also a control put in that one's place.
void TestFramework::labelsNameTheirControls()
{
    QFETCH(int, templateId);
    QFETCH(int, id);
    QFETCH(bool, replaced);
    QFETCH(QString, name);

    CDialog dialog(templateId);
    // The replacement comes before the query, so that GetDlgItem finds the new field under the old
    // identifier and the name is asked of that one.
    if (replaced)
        QVERIFY(dialog.ReplaceDlgItem(id, new QLineEdit));
    // Asks for the name the way a screen reader does. The field has no name set here, so it has to
    // come from the label.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(dialog.GetDlgItem(id));
    QCOMPARE(field->text(QAccessible::Name), name);
}

void TestFramework::timerRestartsUnderSameIdentifier()
{
    ProbeDialog dialog;
    // The first period is far longer than the 5 seconds allowed for a tick below, so a tick in
    // time proves that the second call replaced the period of the first.
    QCOMPARE(dialog.SetTimer(7, std::chrono::milliseconds(10000)), 7u);
    QCOMPARE(dialog.TimerPeriod(7), std::chrono::milliseconds(10000));
    QCOMPARE(dialog.SetTimer(7, std::chrono::milliseconds(20)), 7u);
    QCOMPARE(dialog.TimerPeriod(7), std::chrono::milliseconds(20));
    QVERIFY(dialog.IsTimerRunning(7));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.m_nTicks >= 1, 5000);
    // A busy thread does not make ticks pile up: one tick follows, not one per missed period.
    dialog.m_nTicks = 0;
    // The loop handles no events for 200 ms, in which ten periods of 20 ms go by. One round of
    // event processing afterwards must deliver one tick, not ten.
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 200) {}
    QCoreApplication::processEvents();
    QCOMPARE(dialog.m_nTicks, 1);
    // Stopping succeeds once. After that the period reads as zero, and stopping again returns
    // false.
    QVERIFY(dialog.KillTimer(7));
    QVERIFY(!dialog.IsTimerRunning(7));
    QCOMPARE(dialog.TimerPeriod(7), std::chrono::milliseconds(0));
    QVERIFY(!dialog.KillTimer(7));
    dialog.m_nTicks = 0;
    // 60 ms are three periods of the stopped timer, enough for a tick to show if it were still
    // running.
    QTest::qWait(60);
    QCOMPARE(dialog.m_nTicks, 0);
}

void TestFramework::postedMessagesArriveInOrderLater()
{
    ProbeDialog dialog;
    PostMessage(&dialog, WM_USER + 1, 1, 0);
    PostMessage(&dialog, WM_USER + 2, 2, 0);
    // Nothing has arrived yet, as posting only queues the message; delivery waits for the event
    // loop, which the next line runs.
    QVERIFY(dialog.m_messageIds.isEmpty());
    // The parentheses keep the comma inside the braces from splitting the macro's argument.
    QTRY_COMPARE(dialog.m_messageIds, (QList<int>{WM_USER + 1, WM_USER + 2}));
}

void TestFramework::secondClockTellsTimeUntilAReading_data()
{
    QTest::addColumn<int>("ahead");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");

    // A reading already past gives zero, never a negative wait.
    QTest::newRow("a reading behind") << -1 << 0 << 0;
    QTest::newRow("the reading now") << 0 << 0 << 0;
    // Rounded up to whole milliseconds, so that a wait of that length never ends before the tick.
    QTest::newRow("the next reading") << 1 << 1 << 1000;
    // The current second has between nothing and all of itself left, so the second tick from now
    // is more than 1000 and at most 2000 ms away.
    QTest::newRow("the one after") << 2 << 1001 << 2000;
}

void TestFramework::secondClockTellsTimeUntilAReading()
{
    QFETCH(int, ahead);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);

    const CMonotonicSecondClock clock;
    std::chrono::seconds now{0};
    std::chrono::milliseconds until{};
    // Read again should the clock tick in between.
    do {
        now = clock.Now();
        // A tick between the two calls would spoil the result: with now at 4 and a target of 5, a
        // clock that has just reached 5 gives 0, below the 1 expected. The loop keeps only a pair
        // taken within one second.
        until = clock.UntilReading(now + std::chrono::seconds(ahead));
    } while (clock.Now() != now);
    QVERIFY2(until.count() >= atLeastMs && until.count() <= atMostMs, qPrintable(QString::number(until.count())));
}

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestFramework)
#include "tst_framework.moc"
