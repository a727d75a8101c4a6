// The console's form through the real window: initial values and control states, the window
// before its opening refresh, validation of the number fields, the enabling rule, the drive-mode
// captions, OK and Cancel.

#include "tests/console/FakeLineHarness.h"

#include "framework/DataExchange.h"
#include "resources/resource.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QtTest>

#include <algorithm>

namespace {

// What the line had carried when the console was first painted.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(FakeLineHarness& h) : m_h(h) { h.Console().installEventFilter(this); }

    bool seen = false;
    QString sent;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            sent = m_h.Sent();
        }
        return false;
    }

private:
    FakeLineHarness& m_h;
};

} // namespace

class TestConsoleForm : public QObject
{
    Q_OBJECT

private slots:
    void initialStateWithPortOpen();
    void initialStateWithPortNotOpenable();
    void commportListOffersEveryPort();
    void windowComesBeforeTheOpeningRefresh_data();
    void windowComesBeforeTheOpeningRefresh();
    void actionBeforeTheOpeningRefreshComesAfterIt();
    void validation_data();
    void validation();
    void enterChecksTheFieldAlone_data() { validation_data(); }
    void enterChecksTheFieldAlone();
    void readingStopsAtFirstFailure();
    void enablingRulePerDriveMode_data();
    void enablingRulePerDriveMode();
    void captionsFollowTheFirstRadioClick();
    void okWithInvalidFieldClosesPortAndStaysOpen();
    void okWithValidFieldsClosesPortAndEnds();
    void cancelClosesWithoutMessage();
    void portMapProblemsShownOnce();
};

void TestConsoleForm::initialStateWithPortOpen()
{
    FakeLineHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();

    QCOMPARE(h.Sent(), QStringLiteral("X\r%X\r?X\r"));
    QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), QStringLiteral("100"));
    QCOMPARE(h.Text(IDC_EDIT_ACCELERATION), QStringLiteral("200"));
    QCOMPARE(h.Text(IDC_EDIT_DRIVING_SPEED), QStringLiteral("2000"));
    QCOMPARE(h.Text(IDC_EDIT_PULSE), QStringLiteral("100"));
    QCOMPARE(h.Position(), QStringLiteral("0"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Text(IDC_COMBO_COMMPORT), QStringLiteral("1"));
    QCOMPARE(h.Text(IDC_COMBO_AXIS), QStringLiteral("AXIS 1(X)"));
    QCOMPARE(console.GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN), IDC_RADIO_CONTINUOUS);
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), QStringLiteral(">>>"));
    QCOMPARE(h.Text(IDC_BUTTON_MINUS), QStringLiteral("<<<"));
    QVERIFY(console.IsLinkOk());
    QCOMPARE(console.TimerId(), 1u);

    for (int id : kOperatingControls)
        QVERIFY2(h.Enabled(id), qPrintable(QString::number(id)));
    for (int id : kAlwaysUsable)
        QVERIFY(h.Enabled(id));
    QVERIFY(!h.Enabled(IDC_EDIT_PULSE));
    QCOMPARE(console.focusWidget(), h.Control(IDC_COMBO_COMMPORT));
    QCOMPARE(console.windowTitle(), QStringLiteral("Korvo Controller Sample Program"));
    // The window icon comes at every size of the installed one.
    QList<QSize> iconSizes = console.windowIcon().availableSizes();
    std::sort(iconSizes.begin(), iconSizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(iconSizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
}

void TestConsoleForm::initialStateWithPortNotOpenable()
{
    FakeLineHarness h;
    // No port has a controller behind it.
    h.Line().SetControllerPort(0);
    QVERIFY(h.Start());

    QCOMPARE(h.Sent(), QString());
    QVERIFY(!h.Console().IsLinkOk());
    QCOMPARE(h.Status(), QStringLiteral("Commport character string transmission error"));
    QCOMPARE(h.Position(), QString());
    for (int id : kOperatingControls)
        QVERIFY2(!h.Enabled(id), qPrintable(QString::number(id)));
    QVERIFY(!h.Enabled(IDC_EDIT_PULSE));
    for (int id : kAlwaysUsable)
        QVERIFY(h.Enabled(id));
    QVERIFY(h.Control(IDC_COMBO_COMMPORT)->toolTip().contains(FakeLine::DeviceOf(1)));

    // The text is wider than the field; the field shows its beginning, after every write, and its
    // tooltip the whole text.
    auto* status = qobject_cast<QLineEdit*>(h.Control(IDC_EDIT_STATUS));
    QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) > status->contentsRect().width());
    QCOMPARE(status->cursorPosition(), 0);
    QCOMPARE(status->toolTip(), h.Status());
    // Scrolled to its end by the operator, the field shows its beginning again at the next write,
    // though the text is the same.
    status->end(false);
    h.Choose(IDC_COMBO_AXIS, 1);
    QCOMPARE(h.Status(), QStringLiteral("Commport character string transmission error"));
    QCOMPARE(status->cursorPosition(), 0);
}

// The Commport list offers every serial port of the port map's range, by number and in order.
void TestConsoleForm::commportListOffersEveryPort()
{
    CKorvoRS232CControlDlg console;
    auto* list = console.GetDlgItemAs<QComboBox>(IDC_COMBO_COMMPORT);
    QVERIFY(list);
    QStringList expected;
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port)
        expected << QString::number(port);
    QStringList offered;
    for (int i = 0; i < list->count(); ++i)
        offered << list->itemText(i);
    QCOMPARE(offered, expected);
}

void TestConsoleForm::windowComesBeforeTheOpeningRefresh_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("position");
    QTest::newRow("controller answers") << false << QStringLiteral("X\r%X\r?X\r") << QStringLiteral("Stop")
                                        << QStringLiteral("0");
    // The first transmission puts its first character on the line and waits out its
    // acknowledgement window; nothing on the line ever answered, so it is given up and nothing
    // more goes out. Nothing was read: no number is shown.
    QTest::newRow("controller silent") << true << QStringLiteral("X")
                                       << QStringLiteral("Commport character string transmission error") << QString();
}

// Initialisation ends with the port open and nothing on the line; the console is drawn before a
// byte goes out, saying that the port is being read, and the opening refresh follows with the
// bytes it always sends.
void TestConsoleForm::windowComesBeforeTheOpeningRefresh()
{
    QFETCH(bool, silent);
    QFETCH(QString, line);
    QFETCH(QString, status);
    QFETCH(QString, position);

    FakeLineHarness h;
    h.Line().SetSilent(silent);
    QVERIFY(h.Create());
    CKorvoRS232CControlDlg& console = h.Console();
    QVERIFY(console.isVisible());
    QVERIFY(!console.IsReady());
    QVERIFY(console.IsLinkOk());
    for (int id : kOperatingControls)
        QVERIFY2(h.Enabled(id), qPrintable(QString::number(id)));
    QCOMPARE(h.Sent(), QString());
    // The first paint says that the port is being read, with no position yet.
    QCOMPARE(h.Status(), QStringLiteral("Reading port 1..."));
    QCOMPARE(h.Position(), QString());
    QCOMPARE(h.PositionStanding(), QStringLiteral("No position read: the port is being read at hh:mm:ss"));

    const FirstPaint paint(h);
    QVERIFY(QTest::qWaitFor([&] { return console.IsReady(); }, 60000));
    QVERIFY(paint.seen);
    QCOMPARE(paint.sent, QString());
    QCOMPARE(h.Sent(), line);
    QCOMPARE(h.Status(), status);
    QCOMPARE(h.Position(), position);
    QCOMPARE(h.Console().Position().IsCurrent(), !silent);
}

// The operator's keys or mouse before the opening refresh have it run first: the line carries the
// refresh of X, then the choice of Y made with the Down key on the axis list.
void TestConsoleForm::actionBeforeTheOpeningRefreshComesAfterIt()
{
    FakeLineHarness h;
    QVERIFY(h.Create());
    QVERIFY(!h.Console().IsReady());
    QTest::keyClick(h.Control(IDC_COMBO_AXIS), Qt::Key_Down);
    QVERIFY(h.Console().IsReady());
    QCOMPARE(h.Sent(), QStringLiteral("X\r%X\r?X\rY\r%Y\r?Y\r"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
}

void TestConsoleForm::validation_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: accepted

    const QString integer = IntegerRequiredMessage();
    struct Range {
        const char* name;
        int id;
        int low;
        int high;
    };
    for (const Range& r :
         {Range{"initial speed", IDC_EDIT_INITIAL_SPEED, 0, 999}, Range{"acceleration", IDC_EDIT_ACCELERATION, 0, 999},
          Range{"driving speed", IDC_EDIT_DRIVING_SPEED, 1, 16000}, Range{"pulse", IDC_EDIT_PULSE, 0, 9999999}}) {
        const QString range = IntegerRangeMessage(r.low, r.high);
        QTest::addRow("%s lower bound", r.name) << r.id << QString::number(r.low) << QString();
        QTest::addRow("%s upper bound", r.name) << r.id << QString::number(r.high) << QString();
        QTest::addRow("%s below", r.name) << r.id << QString::number(r.low - 1) << range;
        QTest::addRow("%s above", r.name) << r.id << QString::number(r.high + 1) << range;
        QTest::addRow("%s empty", r.name) << r.id << QString() << integer;
        QTest::addRow("%s letters", r.name) << r.id << QStringLiteral("abc") << integer;
    }
    QTest::newRow("initial speed beyond 32 bits") << IDC_EDIT_INITIAL_SPEED << QStringLiteral("4294967396") << integer;
    QTest::newRow("driving speed with blanks") << IDC_EDIT_DRIVING_SPEED << QStringLiteral(" 3000 ") << QString();
    QTest::newRow("pulse with plus sign") << IDC_EDIT_PULSE << QStringLiteral("+5") << QString();
}

// OK reads every field with validation: an accepted field lets the console end, a refused one
// keeps it open with the message, the focus on the field and its text selected.
void TestConsoleForm::validation()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, message);

    FakeLineHarness h;
    QVERIFY(h.Start());
    // The pulse edit is enabled in step mode only; its value is read in every mode.
    h.Click(IDC_RADIO_STEP);
    h.Type(field, text);
    h.Click(IDOK);

    if (message.isEmpty()) {
        QVERIFY(h.Reports().isEmpty());
        QVERIFY(h.Console().IsEnded());
        QCOMPARE(h.Console().result(), int(IDOK));
    } else {
        QCOMPARE(h.TakeReports(), QStringList{message});
        QVERIFY(!h.Console().IsEnded());
        QVERIFY(h.Console().isVisible());
        auto* edit = qobject_cast<QLineEdit*>(h.Control(field));
        QCOMPARE(h.Console().focusWidget(), edit);
        QCOMPARE(edit->selectedText(), text);
    }
    QVERIFY(!h.Line().GetPortOpen());
}

// Enter in a field checks that field alone, with OK's message and focus when it refuses it, and
// closes nothing: the console stays, the line open and silent, the focus where it was.
void TestConsoleForm::enterChecksTheFieldAlone()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, message);

    FakeLineHarness h;
    QVERIFY(h.Start());
    h.Click(IDC_RADIO_STEP);
    // Another field that OK would refuse is not this Enter's business.
    const int other = field == IDC_EDIT_DRIVING_SPEED ? IDC_EDIT_ACCELERATION : IDC_EDIT_DRIVING_SPEED;
    h.Type(other, QStringLiteral("-1"));
    h.Type(field, text);
    auto* edit = qobject_cast<QLineEdit*>(h.Control(field));
    edit->setFocus();
    edit->deselect();
    h.ClearLine();
    QTest::keyClick(edit, Qt::Key_Return);

    QCOMPARE(h.TakeReports(), message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(!h.Console().IsEnded());
    QVERIFY(h.Console().isVisible());
    QVERIFY(h.Line().GetPortOpen());
    QCOMPARE(h.Sent(), QString());
    QCOMPARE(h.Console().focusWidget(), edit);
    QCOMPARE(edit->selectedText(), message.isEmpty() ? QString() : text);
}

// The reading stops at the first failing field in exchange order: acceleration comes before
// the driving speed. The refused value is stored already, the fields after it are untouched.
void TestConsoleForm::readingStopsAtFirstFailure()
{
    FakeLineHarness h;
    QVERIFY(h.Start());
    h.Type(IDC_EDIT_DRIVING_SPEED, QStringLiteral("0"));
    h.Type(IDC_EDIT_ACCELERATION, QStringLiteral("5000"));
    h.Type(IDC_EDIT_INITIAL_SPEED, QStringLiteral("300"));
    h.Click(IDOK);
    QCOMPARE(h.TakeReports(), QStringList{IntegerRangeMessage(0, 999)});
    QCOMPARE(h.Console().focusWidget(), h.Control(IDC_EDIT_ACCELERATION));

    // Reopening the line refreshes every control from the fields.
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), QStringLiteral("300"));
    QCOMPARE(h.Text(IDC_EDIT_ACCELERATION), QStringLiteral("5000"));
    QCOMPARE(h.Text(IDC_EDIT_DRIVING_SPEED), QStringLiteral("2000"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
}

void TestConsoleForm::enablingRulePerDriveMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("pulseEnabled");
    QTest::newRow("continuous movement") << int(IDC_RADIO_CONTINUOUS) << false;
    QTest::newRow("step movement") << int(IDC_RADIO_STEP) << true;
    QTest::newRow("origin return") << int(IDC_RADIO_ORIGIN) << false;
}

void TestConsoleForm::enablingRulePerDriveMode()
{
    QFETCH(int, mode);
    QFETCH(bool, pulseEnabled);

    FakeLineHarness h;
    QVERIFY(h.Start());
    h.Click(mode);
    QCOMPARE(h.Enabled(IDC_EDIT_PULSE), pulseEnabled);

    // A port that opens enables the operating controls by the rule again.
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QCOMPARE(h.Enabled(IDC_EDIT_PULSE), pulseEnabled);
    for (int id : kOperatingControls)
        QVERIFY(h.Enabled(id));

    // A port that fails disables them, the pulse edit with them, whatever the mode.
    h.Choose(IDC_COMBO_COMMPORT, 4);
    QVERIFY(!h.Enabled(IDC_EDIT_PULSE));
    for (int id : kOperatingControls)
        QVERIFY(!h.Enabled(id));
    for (int id : kAlwaysUsable)
        QVERIFY(h.Enabled(id));
}

void TestConsoleForm::captionsFollowTheFirstRadioClick()
{
    FakeLineHarness h;
    QVERIFY(h.Start());
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), QStringLiteral(">>>"));
    QCOMPARE(h.Text(IDC_BUTTON_MINUS), QStringLiteral("<<<"));

    // Clicking the button already selected replaces the template captions too.
    h.Click(IDC_RADIO_CONTINUOUS);
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), QStringLiteral("Move(+)>>>"));
    QCOMPARE(h.Text(IDC_BUTTON_MINUS), QStringLiteral("<<<Move(-)"));
    h.Click(IDC_RADIO_ORIGIN);
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), QStringLiteral("Origin"));
    QCOMPARE(h.Text(IDC_BUTTON_MINUS), QStringLiteral("Origin"));
    QVERIFY(!h.Enabled(IDC_EDIT_PULSE));
    h.Click(IDC_RADIO_STEP);
    QCOMPARE(h.Text(IDC_BUTTON_PLUS), QStringLiteral("Move(+)>>>"));
    QCOMPARE(h.Text(IDC_BUTTON_MINUS), QStringLiteral("<<<Move(-)"));
    QVERIFY(h.Enabled(IDC_EDIT_PULSE));
    QCOMPARE(h.Console().GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN), int(IDC_RADIO_STEP));
    // The drive mode sends nothing to the controller.
    QCOMPARE(h.Sent(), QStringLiteral("X\r%X\r?X\r"));
}

// OK closes the port before it reads the fields; a refused field then keeps the console open
// on a closed port, and a port choice brings the line back.
void TestConsoleForm::okWithInvalidFieldClosesPortAndStaysOpen()
{
    FakeLineHarness h;
    QVERIFY(h.Start());
    h.Type(IDC_EDIT_DRIVING_SPEED, QStringLiteral("0"));
    h.Click(IDOK);
    QCOMPARE(h.TakeReports(), QStringList{IntegerRangeMessage(1, 16000)});
    QVERIFY(h.Console().isVisible());
    QVERIFY(!h.Line().GetPortOpen());

    h.ClearLine();
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QVERIFY(h.Line().GetPortOpen());
    QCOMPARE(h.Sent(), QStringLiteral("X\r%X\r?X\r"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
}

void TestConsoleForm::okWithValidFieldsClosesPortAndEnds()
{
    FakeLineHarness h;
    QVERIFY(h.Start());
    h.ClearLine();
    h.Click(IDOK);
    QVERIFY(h.Console().IsEnded());
    QCOMPARE(h.Console().result(), int(IDOK));
    QVERIFY(!h.Line().GetPortOpen());
    QCOMPARE(h.Sent(), QString());
}

void TestConsoleForm::cancelClosesWithoutMessage()
{
    FakeLineHarness h;
    QVERIFY(h.Start());
    h.Type(IDC_EDIT_DRIVING_SPEED, QStringLiteral("0"));
    h.Click(IDCANCEL);
    QVERIFY(h.Reports().isEmpty());
    QVERIFY(h.Console().IsEnded());
    QCOMPARE(h.Console().result(), int(IDCANCEL));
    QVERIFY(!h.Line().GetPortOpen());
}

// The port map file's lines the console refused are shown once it stands on the screen, in one
// box that names the file and the line of each, and not again.
void TestConsoleForm::portMapProblemsShownOnce()
{
    const QStringList problems{
        QStringLiteral("/home/op/.config/korvo-console/ports.conf:3: expected N=DEVICE, not 'two' (line ignored)"),
        QStringLiteral("/home/op/.config/korvo-console/ports.conf:5: the device must be an absolute path, not "
                       "'ttyUSB0' (line ignored)")};
    FakeLine line;
    CKorvoRS232CControlDlg console;
    console.UseLine(&line);
    console.UseClock(&line.Clock());
    console.UsePortMapProblems(problems);
    QVERIFY(console.Create());
    QTRY_VERIFY(console.IsReady());
    const auto boxes = [] {
        QList<QMessageBox*> shown;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                shown << box;
        }
        return shown;
    };
    QTRY_COMPARE(boxes().size(), 1);
    for (const QString& problem : problems)
        QVERIFY2(boxes().first()->text().contains(problem), qPrintable(boxes().first()->text()));
    boxes().first()->close();
    QCoreApplication::processEvents();
    QVERIFY(boxes().isEmpty());
}

QTEST_MAIN(TestConsoleForm)
#include "tst_consoleform.moc"
