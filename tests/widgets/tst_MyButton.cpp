// The press-and-hold jog button, driven through the window with Qt's mouse grab: what it posts to
// its dialog for every way of pressing and letting go, and the one cancellation it reports when a
// held button loses the mouse without being let go.

#include "framework/Dialog.h"
#include "framework/Messages.h"
#include "resources/resource.h"
#include "widgets/MyButton.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Upper limit for each wait that polls for a message or a window state; such a wait ends as soon
// as its condition holds, so a passing run does not spend this time.
constexpr int kTimeoutMs = 10000;
// The id that Recorder gives its button and the default of the three text helpers below, so a test
// on the recorder can write Pressed() without naming an id. Tests on the dialog pass the id of the
// button they mean, or rely on the default for the plus button.
constexpr int kButtonId = IDC_BUTTON_PLUS;
// Posted behind everything else to a recorder: once it arrives, every message posted before it
// has been delivered too, so a test can tell that nothing more is coming.
constexpr int kFence = WM_USER + 1;

// The text Describe produces for a press: the name, the button's control id from wParam and a zero
// lParam. Id 7 would give "pressed 7 0". The three helpers must keep the format of Describe,
// because the tests compare these strings whole.
QString Pressed(int id = kButtonId)
{
    return QStringLiteral("pressed %1 0").arg(id);
}

QString Released(int id = kButtonId)
{
    return QStringLiteral("released %1 0").arg(id);
}

QString Cancelled(int id = kButtonId)
{
    return QStringLiteral("cancelled %1 0").arg(id);
}

// A message that is none of the three jog messages is written with its number in place of a name.
// An unexpected message therefore still shows up in the compared list and makes it differ, where
// dropping it would hide it.
QString Describe(const CMessageEvent& message)
{
    const QString name = message.message() == WM_JOG_PRESSED     ? QStringLiteral("pressed")
                         : message.message() == WM_JOG_RELEASED  ? QStringLiteral("released")
                         : message.message() == WM_JOG_CANCELLED ? QStringLiteral("cancelled")
                                                                 : QString::number(message.message());
    return QStringLiteral("%1 %2 %3").arg(name).arg(message.wParam()).arg(message.lParam());
}

// Mouse input is sent to the window, not to the widget, so that Qt's own routing and grab decide
// who receives it; the point must therefore be in window coordinates. For the recorder's button at
// (50, 50), sized 100 by 40, the local centre (49, 19) becomes (99, 69).
QPoint CentreInWindow(const QWidget* widget)
{
    return widget->mapTo(widget->window(), widget->rect().center());
}

// The button with a look into its own event handling: whether one of its handlers is running,
// and how many left-button releases reached its release handler.
class ProbeButton : public CMyButton
{
public:
    bool InHandler() const { return m_nDepth > 0; }
    int ReleasesHandled() const { return m_nReleases; }

protected:
    bool event(QEvent* event) override
    {
        // A depth count and not a flag, because handling one event can deliver another to the same
        // button before the first returns. With a flag, the end of the inner event would make
        // InHandler report false while the outer handler is still running.
        ++m_nDepth;
        const bool handled = CMyButton::event(event);
        --m_nDepth;
        return handled;
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Counted before the base class acts, so a release is included even when the button posts
        // nothing for it. That is how lostMouseReportsOneCancellation tells a release that was
        // ignored from one that never arrived.
        if (event->button() == Qt::LeftButton)
            ++m_nReleases;
        CMyButton::mouseReleaseEvent(event);
    }

private:
    int m_nDepth = 0;
    int m_nReleases = 0;
};

// What the dialog saw of a message when it arrived.
struct Delivery {
    // Recorder::event fills this struct by position, so the order of the fields must match the
    // braced list there.
    QString message;
    // False is what a posted message should show; a message delivered by a direct call from the
    // handler would find it true.
    bool buttonInHandler = false;
    bool buttonDown = false;
    // The number of clicked signals emitted before this message arrived; 1 on a release shows that
    // the standard click came first.
    int clicksBefore = 0;
};

// The button's parent: records every message posted to it and the button's state at delivery.
class Recorder : public QWidget
{
public:
    Recorder()
    {
        resize(300, 200);
        // The button and the edit are members that also have this widget as parent. They are
        // destroyed before the QWidget base, and each leaves its parent's child list as it goes,
        // so the base destructor does not delete them a second time.
        m_button.setParent(this);
        m_button.setText(QStringLiteral(">>>"));
        m_button.setGeometry(50, 50, 100, 40);
        // The id must be set before the first press, since the messages are expected to carry it
        // as wParam.
        SetDlgCtrlID(&m_button, kButtonId);
        m_edit.setParent(this);
        m_edit.setGeometry(50, 120, 100, 24);
        connect(&m_button, &QPushButton::clicked, this, [this] { ++m_nClicks; });
    }

    ProbeButton& Button() { return m_button; }
    QLineEdit& Edit() { return m_edit; }
    const QList<Delivery>& Deliveries() const { return m_deliveries; }

    QStringList Messages() const
    {
        QStringList messages;
        for (const Delivery& delivery : m_deliveries)
            messages << delivery.message;
        return messages;
    }

    // Each fence carries its own running number. After the second call the recorder waits for 2,
    // so the arrival of fence 1 does not satisfy FenceArrived. With no fence posted both counts
    // are 0 and FenceArrived is true.
    void PostFence() { PostMessage(this, kFence, ++m_nFencesPosted, 0); }
    bool FenceArrived() const { return m_nFencesArrived == m_nFencesPosted; }

protected:
    bool event(QEvent* event) override
    {
        // The event type has to be checked before the cast below, which is valid for a
        // CMessageEvent alone. Other events keep the normal widget handling.
        if (event->type() != CMessageEvent::EventType())
            return QWidget::event(event);
        const auto& message = *static_cast<CMessageEvent*>(event);
        // Fences are noted but not recorded, so Messages holds what the button posted and can be
        // compared without filtering.
        if (message.message() == kFence)
            m_nFencesArrived = int(message.wParam());
        else
            m_deliveries.append({Describe(message), m_button.InHandler(), m_button.isDown(), m_nClicks});
        // Returning true marks the message as handled; it is not passed on to QWidget.
        return true;
    }

private:
    ProbeButton m_button;
    QLineEdit m_edit;
    QList<Delivery> m_deliveries;
    int m_nClicks = 0;
    int m_nFencesPosted = 0;
    int m_nFencesArrived = 0;
};

// One mouse action of the table test and the messages it must post, no more and no fewer.
struct MouseStep {
    enum Kind { Press, Release, DoubleClick };
    enum Where { InsideButton, OutsideButton, OutsideWindow };
    Kind kind;
    Qt::MouseButton button;
    Where where;
    // The messages this step adds to those of the steps before it; an empty list means that the
    // step must post nothing.
    QStringList posts;
};
using MouseSteps = QList<MouseStep>;

// The ways a held button loses the mouse in the tests. Each value has a case in both switches of
// lostMouseReportsOneCancellation, one that causes the loss and one that undoes it, so a new value
// needs both.
enum class LostMouse { Disabled, Hidden, Popup, WindowClosed, Minimised, ModalDialog, OtherWindow, FocusMovesOn };

// The console with its two jog buttons, attached in the order the console attaches them.
class JogDialog : public CDialog
{
public:
    JogDialog() : CDialog(IDD_KORVORS232CCONTROL_DIALOG) {}

    // Once attached, these objects are themselves the dialog's controls: GetDlgItem returns their
    // addresses. They must live as long as the dialog is in use, which being members ensures.
    CMyButton m_btnMinus;
    CMyButton m_btnPlus;
    // OnInitDialog runs inside Create, where the test cannot check a result directly, so the
    // outcome of each attachment is kept here to be verified afterwards.
    bool m_bPlusAttached = false;
    bool m_bMinusAttached = false;
    QStringList m_messages;

protected:
    bool OnInitDialog() override
    {
        m_bPlusAttached = m_btnPlus.SubclassDlgItem(IDC_BUTTON_PLUS, this);
        m_bMinusAttached = m_btnMinus.SubclassDlgItem(IDC_BUTTON_MINUS, this);
        GetSystemMenu(false)->AppendMenu(CSystemMenu::MF_STRING, IDM_ABOUTBOX,
                                         QStringLiteral("&About KorvoRS232CControl..."));
        return CDialog::OnInitDialog();
    }
    // There is no fence here as in Recorder, so tests on this dialog wait until the whole list of
    // messages equals the expected one.
    void OnMessage(const CMessageEvent& message) override { m_messages << Describe(message); }
};

} // namespace

// These stand after the unnamed namespace because the macro specialises a Qt template and has to
// be used at global scope. They let the two types be stored in test data columns and fetched
// again.
Q_DECLARE_METATYPE(MouseSteps)
Q_DECLARE_METATYPE(LostMouse)

class TestMyButton : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mousePosts_data();
    void mousePosts();
    void postsArriveAfterTheButtonsOwnHandling();
    void spaceBarClicksAndPostsNothing();
    void lostMouseReportsOneCancellation_data();
    void lostMouseReportsOneCancellation();

    void attachesToTheConsoleControls();
    void attachmentFailures();
    void contextMenuWhileHeldReportsOneCancellation();

private:
    QPoint PointFor(MouseStep::Where where) const;
    void Settle();

    std::unique_ptr<Recorder> m_recorder;
};

// QtTest calls init before each test function and each data row, and cleanup after it, so every
// row starts with a new recorder whose message list and counters are empty. If the window does not
// become active, init fails and the row is not run.
void TestMyButton::init()
{
    m_recorder = std::make_unique<Recorder>();
    m_recorder->show();
    QVERIFY(QTest::qWaitForWindowActive(m_recorder.get()));
}

void TestMyButton::cleanup()
{
    m_recorder.reset();
}

QPoint TestMyButton::PointFor(MouseStep::Where where) const
{
    switch (where) {
    case MouseStep::InsideButton:
        return CentreInWindow(&m_recorder->Button());
    case MouseStep::OutsideButton:
        // Within the 300 by 200 window but clear of both children: the button covers x 50 to 149
        // and y 50 to 89, the edit x 50 to 149 and y 120 to 143.
        return QPoint(250, 170);
    case MouseStep::OutsideWindow:
        // Beyond the lower right corner in both directions; at the initial size this is (380,
        // 260). A release there still belongs to the button that took the press.
        return QPoint(m_recorder->width() + 80, m_recorder->height() + 60);
    }
    return {};
}

// Waits until everything posted so far has reached the recorder.
void TestMyButton::Settle()
{
    // Messages to one receiver arrive in the order they were posted, so the fence cannot overtake
    // a jog message. Without it, a check that nothing was posted could pass simply because it ran
    // too early.
    m_recorder->PostFence();
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->FenceArrived(), kTimeoutMs);
}

void TestMyButton::mousePosts_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<MouseSteps>("steps");

    const Qt::MouseButton left = Qt::LeftButton;
    QTest::newRow("press and release inside")
        << true
        << MouseSteps{{MouseStep::Press, left, MouseStep::InsideButton, {Pressed()}},
                      {MouseStep::Release, left, MouseStep::InsideButton, {Released()}}};
    QTest::newRow("release outside the button")
        << true
        << MouseSteps{{MouseStep::Press, left, MouseStep::InsideButton, {Pressed()}},
                      {MouseStep::Release, left, MouseStep::OutsideButton, {Released()}}};
    QTest::newRow("release outside the window")
        << true
        << MouseSteps{{MouseStep::Press, left, MouseStep::InsideButton, {Pressed()}},
                      {MouseStep::Release, left, MouseStep::OutsideWindow, {Released()}}};
    // The action consists of two presses and two releases, but Qt delivers the second press as a
    // double click. The row expects no second "pressed" for it, while both releases are reported,
    // hence one press and two releases.
    QTest::newRow("double click")
        << true << MouseSteps{{MouseStep::DoubleClick, left, MouseStep::InsideButton, {Pressed(), Released(), Released()}}};
    // Separate press and release calls are not joined into a double click, so here the second
    // press is reported like the first.
    QTest::newRow("two clicks")
        << true
        << MouseSteps{{MouseStep::Press, left, MouseStep::InsideButton, {Pressed()}},
                      {MouseStep::Release, left, MouseStep::InsideButton, {Released()}},
                      {MouseStep::Press, left, MouseStep::InsideButton, {Pressed()}},
                      {MouseStep::Release, left, MouseStep::InsideButton, {Released()}}};
    QTest::newRow("right button")
        << true
        << MouseSteps{{MouseStep::Press, Qt::RightButton, MouseStep::InsideButton, {}},
                      {MouseStep::Release, Qt::RightButton, MouseStep::InsideButton, {}}};
    QTest::newRow("middle button")
        << true
        << MouseSteps{{MouseStep::Press, Qt::MiddleButton, MouseStep::InsideButton, {}},
                      {MouseStep::Release, Qt::MiddleButton, MouseStep::InsideButton, {}}};
    QTest::newRow("disabled, press and release")
        << false
        << MouseSteps{{MouseStep::Press, left, MouseStep::InsideButton, {}},
                      {MouseStep::Release, left, MouseStep::InsideButton, {}}};
    // The whole double click is one step with an empty list, so neither its presses nor its
    // releases may post anything.
    QTest::newRow("disabled, double click")
        << false << MouseSteps{{MouseStep::DoubleClick, left, MouseStep::InsideButton, {}}};
}

void TestMyButton::mousePosts()
{
    QFETCH(bool, enabled);
    QFETCH(MouseSteps, steps);

    m_recorder->Button().setEnabled(enabled);
    QWindow* window = m_recorder->windowHandle();
    QStringList expected;
    for (const MouseStep& step : steps) {
        const QPoint point = PointFor(step.where);
        switch (step.kind) {
        case MouseStep::Press:
            QTest::mousePress(window, step.button, {}, point);
            break;
        case MouseStep::Release:
            QTest::mouseRelease(window, step.button, {}, point);
            break;
        case MouseStep::DoubleClick:
            QTest::mouseDClick(window, step.button, {}, point);
            break;
        }
        // The fence is awaited after each step and not just at the end, which ties each message to
        // the action that caused it. A release message posted already on the press would fail at
        // the first step, although the final list would look right.
        Settle();
        // The recorder's list is never cleared, so the expectation grows with it: "pressed" after
        // the first step, "pressed" and "released" after the second.
        expected << step.posts;
        QCOMPARE(m_recorder->Messages(), expected);
    }
}

// Posted, not sent: each message arrives once the button's handler has returned, after the standard
// press (the button drawn pushed) and the standard release (pushed no more, clicked, mouse let go).
void TestMyButton::postsArriveAfterTheButtonsOwnHandling()
{
    QWindow* window = m_recorder->windowHandle();
    const QPoint centre = CentreInWindow(&m_recorder->Button());

    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->Deliveries().size(), 1, kTimeoutMs);
    const Delivery press = m_recorder->Deliveries().at(0);
    QCOMPARE(press.message, Pressed());
    QVERIFY(!press.buttonInHandler);
    // Delivery comes while the mouse is still held, so the button must already be drawn pushed.
    QVERIFY(press.buttonDown);

    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->Deliveries().size(), 2, kTimeoutMs);
    const Delivery release = m_recorder->Deliveries().at(1);
    QCOMPARE(release.message, Released());
    QVERIFY(!release.buttonInHandler);
    QVERIFY(!release.buttonDown);
    // The release was over the button, so it counts as a click, and the signal must have been
    // emitted before the message was delivered.
    QCOMPARE(release.clicksBefore, 1);
    // A grab left behind would keep sending mouse input to the button after the hold has ended.
    QVERIFY(!QWidget::mouseGrabber());
}

void TestMyButton::spaceBarClicksAndPostsNothing()
{
    ProbeButton& button = m_recorder->Button();
    // The key is sent to the window, which passes it to the widget with the focus, so the button
    // needs the focus first.
    button.setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(button.hasFocus(), kTimeoutMs);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QVERIFY(clicked.isValid());

    QTest::keyClick(m_recorder->windowHandle(), Qt::Key_Space);
    QCOMPARE(clicked.count(), 1);
    // The click is seen at once, but a posted message would arrive later; the fence gives it the
    // chance to show before the list is checked for being empty.
    Settle();
    QCOMPARE(m_recorder->Messages(), QStringList());
}

void TestMyButton::lostMouseReportsOneCancellation_data()
{
    QTest::addColumn<bool>("buttonTakesFocus");
    QTest::addColumn<LostMouse>("loss");
    // How many real releases Qt still routes to the button's handler after the loss; the rows
    // with one show that a real release arriving after the cancellation posts nothing.
    QTest::addColumn<int>("releasesReachingButton");

    QTest::newRow("disabled while held, enabled again before the release") << true << LostMouse::Disabled << 1;
    QTest::newRow("hidden while held, shown again before the release") << true << LostMouse::Hidden << 0;
    QTest::newRow("a popup takes the mouse") << true << LostMouse::Popup << 1;
    QTest::newRow("the window is closed while held") << true << LostMouse::WindowClosed << 1;
    QTest::newRow("the window is minimised while held") << true << LostMouse::Minimised << 1;
    QTest::newRow("a modal dialog opens while held") << true << LostMouse::ModalDialog << 0;
    QTest::newRow("another window is activated while held") << true << LostMouse::OtherWindow << 1;
    QTest::newRow("focus moves to another control while held") << true << LostMouse::FocusMovesOn << 1;
    // A button that takes no focus loses none: the change of its own state alone must tell.
    QTest::newRow("without focus: disabled while held") << false << LostMouse::Disabled << 1;
    QTest::newRow("without focus: hidden while held") << false << LostMouse::Hidden << 0;
    QTest::newRow("without focus: the window is closed while held") << false << LostMouse::WindowClosed << 1;
}

void TestMyButton::lostMouseReportsOneCancellation()
{
    QFETCH(bool, buttonTakesFocus);
    QFETCH(LostMouse, loss);
    QFETCH(int, releasesReachingButton);

    ProbeButton& button = m_recorder->Button();
    // The edit takes the focus, so the press leaves the button without it and no loss of focus can
    // announce the cancellation.
    if (!buttonTakesFocus) {
        button.setFocusPolicy(Qt::NoFocus);
        m_recorder->Edit().setFocus();
    }
    const QPoint centre = CentreInWindow(&button);
    QTest::mousePress(m_recorder->windowHandle(), Qt::LeftButton, {}, centre);
    Settle();
    QCOMPARE(m_recorder->Messages(), QStringList{Pressed()});
    // Confirms the starting point of the row: in the focus rows the press itself has given the
    // button the focus.
    QCOMPARE(button.hasFocus(), buttonTakesFocus);

    // The popup, the dialog and the other window are created for every row but shown just in their
    // own. They are declared outside the switch because the second switch has to close them again.
    QMenu popup;
    popup.addAction(QStringLiteral("Item"));
    QDialog modal(m_recorder.get());
    modal.setModal(true);
    QWidget otherWindow;
    otherWindow.resize(120, 80);

    switch (loss) {
    case LostMouse::Disabled:
        button.setEnabled(false);
        break;
    case LostMouse::Hidden:
        button.hide();
        break;
    case LostMouse::Popup:
        popup.popup(m_recorder->mapToGlobal(QPoint(200, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        break;
    case LostMouse::WindowClosed:
        m_recorder->close();
        break;
    case LostMouse::Minimised:
        m_recorder->showMinimized();
        break;
    case LostMouse::ModalDialog:
        modal.show();
        QVERIFY(QTest::qWaitForWindowActive(&modal));
        break;
    case LostMouse::OtherWindow:
        otherWindow.show();
        otherWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&otherWindow));
        break;
    case LostMouse::FocusMovesOn:
        m_recorder->Edit().setFocus();
        break;
    }
    // Waits for the cancellation to come, after which the fence lets any surplus message arrive
    // too. The size alone would be satisfied by the second message and would miss a third.
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->Messages().size(), 2, kTimeoutMs);
    Settle();
    QCOMPARE(m_recorder->Messages(), (QStringList{Pressed(), Cancelled()}));
    QVERIFY(!m_recorder->Deliveries().at(1).buttonInHandler);
    QVERIFY(!button.isDown());

    // The loss is undone while the mouse button still counts as held, so the release that follows
    // meets a button that is visible and enabled again.
    switch (loss) {
    case LostMouse::Disabled:
        button.setEnabled(true);
        break;
    case LostMouse::Hidden:
        button.show();
        break;
    case LostMouse::Popup:
        popup.close();
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), kTimeoutMs);
        break;
    case LostMouse::WindowClosed:
        // Closing only hid the recorder, so the same object, with its recorded messages, can be
        // shown again.
        m_recorder->show();
        QVERIFY(QTest::qWaitForWindowActive(m_recorder.get()));
        break;
    case LostMouse::Minimised:
        m_recorder->showNormal();
        m_recorder->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_recorder.get()));
        break;
    case LostMouse::ModalDialog:
        modal.close();
        m_recorder->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_recorder.get()));
        break;
    case LostMouse::OtherWindow:
        otherWindow.close();
        m_recorder->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_recorder.get()));
        break;
    // Nothing to undo: the focus stays in the edit, and the release is still routed to the button.
    case LostMouse::FocusMovesOn:
        break;
    }
    QTest::mouseRelease(m_recorder->windowHandle(), Qt::LeftButton, {}, centre);
    Settle();
    // Checked together with the unchanged list below: where the count is 1, the handler did run
    // and still posted no "released" after the cancellation.
    QCOMPARE(button.ReleasesHandled(), releasesReachingButton);
    QCOMPARE(m_recorder->Messages(), (QStringList{Pressed(), Cancelled()}));

    // Held again afterwards, the button reports as before.
    QTest::mousePress(m_recorder->windowHandle(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(m_recorder->windowHandle(), Qt::LeftButton, {}, centre);
    Settle();
    QCOMPARE(m_recorder->Messages(), (QStringList{Pressed(), Cancelled(), Pressed(), Released()}));
}

void TestMyButton::attachesToTheConsoleControls()
{
    // The recorder made by init is not needed here, and removing it leaves the dialog as the one
    // window to be activated. Resetting it again in cleanup does no harm.
    m_recorder.reset();
    JogDialog dialog;
    // The controls exist as soon as the dialog is constructed. Their geometry is read before
    // Create because attaching puts the member buttons in their place, and the comparison below
    // needs the original values.
    const QRect plusGeometry = dialog.GetDlgItem(IDC_BUTTON_PLUS)->geometry();
    const QRect minusGeometry = dialog.GetDlgItem(IDC_BUTTON_MINUS)->geometry();
    QVERIFY(!dialog.m_btnPlus.IsAttached());

    QVERIFY(dialog.Create());
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(dialog.m_bPlusAttached);
    QVERIFY(dialog.m_bMinusAttached);
    QVERIFY(dialog.m_btnPlus.IsAttached());
    QVERIFY(dialog.m_btnMinus.IsAttached());
    QCOMPARE(dialog.GetDlgItem(IDC_BUTTON_PLUS), &dialog.m_btnPlus);
    QCOMPARE(dialog.GetDlgItem(IDC_BUTTON_MINUS), &dialog.m_btnMinus);
    QCOMPARE(GetDlgCtrlID(&dialog.m_btnPlus), IDC_BUTTON_PLUS);
    QCOMPARE(GetDlgCtrlID(&dialog.m_btnMinus), IDC_BUTTON_MINUS);
    // The test sets no text on the member buttons, so a matching text shows that it was taken over
    // from the control they replaced.
    QCOMPARE(dialog.m_btnPlus.text(), QStringLiteral(">>>"));
    QCOMPARE(dialog.m_btnMinus.text(), QStringLiteral("<<<"));
    QCOMPARE(dialog.m_btnPlus.geometry(), plusGeometry);
    QCOMPARE(dialog.m_btnMinus.geometry(), minusGeometry);
    QVERIFY(dialog.m_btnPlus.isVisible());

    QWindow* window = dialog.windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, CentreInWindow(&dialog.m_btnPlus));
    // Let go near the window's corner, away from the button: the release must still be reported
    // with the id of the plus button.
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mousePress(window, Qt::LeftButton, {}, CentreInWindow(&dialog.m_btnMinus));
    QTest::mouseRelease(window, Qt::LeftButton, {}, CentreInWindow(&dialog.m_btnMinus));
    const QStringList expected{Pressed(IDC_BUTTON_PLUS), Released(IDC_BUTTON_PLUS),
                               Pressed(IDC_BUTTON_MINUS), Released(IDC_BUTTON_MINUS)};
    QTRY_COMPARE_WITH_TIMEOUT(dialog.m_messages, expected, kTimeoutMs);

    // Enabling by id has to reach the attached button and not the control it replaced.
    dialog.EnableDlgItem(IDC_BUTTON_PLUS, false);
    QVERIFY(!dialog.m_btnPlus.isEnabled());
}

void TestMyButton::attachmentFailures()
{
    m_recorder.reset();
    JogDialog dialog;
    QVERIFY(dialog.Create());
    // The plus button is already attached and the minus control already has its own button. The
    // call must be refused and leave both ids resolving to the same objects as before.
    QVERIFY(!dialog.m_btnPlus.SubclassDlgItem(IDC_BUTTON_MINUS, &dialog));
    QCOMPARE(dialog.GetDlgItem(IDC_BUTTON_MINUS), &dialog.m_btnMinus);
    QCOMPARE(dialog.GetDlgItem(IDC_BUTTON_PLUS), &dialog.m_btnPlus);

    CMyButton unattached;
    // The same object is tried twice, with an id for which no control is expected and then with no
    // dialog at all. Each failure must return false and leave it unattached.
    QVERIFY(!unattached.SubclassDlgItem(4242, &dialog));
    QVERIFY(!unattached.IsAttached());
    QVERIFY(!unattached.SubclassDlgItem(IDC_BUTTON_STOP, nullptr));
    QVERIFY(!unattached.IsAttached());
}

// The console's context menu is a popup: a right click while a jog button is held opens it and
// takes the mouse from the button.
void TestMyButton::contextMenuWhileHeldReportsOneCancellation()
{
    m_recorder.reset();
    JogDialog dialog;
    QVERIFY(dialog.Create());
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWindow* window = dialog.windowHandle();
    const QPoint centre = CentreInWindow(&dialog.m_btnPlus);

    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.m_messages, QStringList{Pressed()}, kTimeoutMs);

    // Declared before the timer whose callback refers to it, so it outlives that callback.
    int menusClosed = 0;
    QTimer closer;
    closer.setInterval(10);
    // The menu opens and must be closed while the right press is still being delivered, so a
    // statement after the press would come too late. The timer fires in the event loop running
    // meanwhile and closes the popup it finds; ticks without a popup do nothing.
    connect(&closer, &QTimer::timeout, &dialog, [&menusClosed] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menu->close();
            ++menusClosed;
        }
    });
    closer.start();
    QTest::mousePress(window, Qt::RightButton, {}, centre);
    closer.stop();
    // Exactly one popup: 0 would mean that no menu opened, and 2 that another one followed it.
    QCOMPARE(menusClosed, 1);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.m_messages, (QStringList{Pressed(), Cancelled()}), kTimeoutMs);

    QTest::mouseRelease(window, Qt::RightButton, {}, centre);
    // This ends the hold that was already cancelled, so it must post nothing. If it did, a
    // "released" would stand between "cancelled" and the second "pressed", and the final list
    // could not match.
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.m_messages, (QStringList{Pressed(), Cancelled(), Pressed(), Released()}),
                              kTimeoutMs);
}

// Supplies a main function with an application object for the widgets. The moc output is included
// below because the test class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMyButton)
#include "tst_MyButton.moc"
