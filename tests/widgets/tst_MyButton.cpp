// The press-and-hold jog button, driven through the window with Qt's mouse grab, with keys as X
// delivers them, with the fingers of a touch screen and with a screen reader's press action: what
// it posts to its dialog for every way of pressing and letting go, and the one cancellation it
// reports when a held button loses its hold without being let go.

#include "framework/Dialog.h"
#include "framework/Messages.h"
#include "resources/resource.h"
#include "tests/widgets/Hands.h"
#include "widgets/FingerClick.h"
#include "widgets/MyButton.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QStyleHints>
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

QString Clicked(int id = kButtonId)
{
    return QStringLiteral("clicked %1 0").arg(id);
}

constexpr int kOtherButtonId = IDC_BUTTON_MINUS;

QString Describe(const CMessageEvent& message)
{
    const QString name = message.message() == WM_JOG_PRESSED     ? QStringLiteral("pressed")
                         : message.message() == WM_JOG_RELEASED  ? QStringLiteral("released")
                         : message.message() == WM_JOG_CANCELLED ? QStringLiteral("cancelled")
                         : message.message() == WM_JOG_CLICKED   ? QStringLiteral("clicked")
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
// A second jog button stands beside the first.
class Recorder : public QWidget
{
public:
    Recorder()
    {
        resize(300, 200);
        m_button.setParent(this);
        m_button.setText(QStringLiteral(">>>"));
        m_button.setGeometry(50, 50, 100, 40);
        SetDlgCtrlID(&m_button, kButtonId);
        m_other.setParent(this);
        m_other.setText(QStringLiteral("<<<"));
        m_other.setGeometry(170, 50, 100, 40);
        SetDlgCtrlID(&m_other, kOtherButtonId);
        m_edit.setParent(this);
        m_edit.setGeometry(50, 120, 100, 24);
        connect(&m_button, &QPushButton::clicked, this, [this] { ++m_nClicks; });
    }

    ProbeButton& Button() { return m_button; }
    CMyButton& OtherButton() { return m_other; }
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
    CMyButton m_other;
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
    QStringList posts;
};
using MouseSteps = QList<MouseStep>;

// The ways a held button loses the mouse in the tests. Each value has a case in both switches of
// lostMouseReportsOneCancellation, one that causes the loss and one that undoes it, so a new value
// needs both.
enum class LostMouse { Disabled, Hidden, Popup, WindowClosed, Minimised, ModalDialog, OtherWindow, FocusMovesOn };

// One key event of the keyboard table, as X delivers it, and the messages it must post.
struct KeyStep {
    QEvent::Type type;
    Qt::Key key;
    bool autoRepeat;
    QStringList posts;
};
using KeySteps = QList<KeyStep>;

// One touch event of the touch table: a finger down, moved or lifted at a place, every contact
// cancelled, a long press turned into the right button at the first finger, or a pause longer
// than a long press; and the messages it must post.
struct TouchStep {
    enum Kind { Down, Move, Lift, Cancel, LongPressRightButton, LongPause };
    enum Where { OnButton, OffButton, OnOtherButton, OnEdit };
    Kind kind;
    int finger;
    Where where;
    QStringList posts;
};
using TouchSteps = QList<TouchStep>;

enum class Hand { Key, Finger };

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

// The ways a held button loses the mouse without the operator letting go, each brought about on
// a button of the recorder's, and the windows they need, which live as long as this does.
class HoldLoss
{
public:
    HoldLoss(Recorder& recorder, QWidget& button) : m_recorder(recorder), m_button(button), m_modal(&recorder)
    {
        m_popup.addAction(QStringLiteral("Item"));
        m_modal.setModal(true);
        m_otherWindow.resize(120, 80);
    }

    bool Lose(LostMouse loss)
    {
        switch (loss) {
        case LostMouse::Disabled:
            m_button.setEnabled(false);
            return true;
        case LostMouse::Hidden:
            m_button.hide();
            return true;
        case LostMouse::Popup:
            m_popup.popup(m_recorder.mapToGlobal(QPoint(200, 20)));
            return QTest::qWaitForWindowExposed(&m_popup);
        case LostMouse::WindowClosed:
            m_recorder.close();
            return true;
        case LostMouse::Minimised:
            m_recorder.showMinimized();
            return true;
        case LostMouse::ModalDialog:
            m_modal.show();
            return QTest::qWaitForWindowActive(&m_modal);
        case LostMouse::OtherWindow:
            m_otherWindow.show();
            m_otherWindow.activateWindow();
            return QTest::qWaitForWindowActive(&m_otherWindow);
        case LostMouse::FocusMovesOn:
            m_recorder.Edit().setFocus();
            return true;
        }
        return false;
    }
    // Undoes the loss: the button back as it was, the popup, the dialog or the other window
    // gone, and the button's window active again where the loss had taken that from it.
    bool Undo(LostMouse loss)
    {
        switch (loss) {
        case LostMouse::Disabled:
            m_button.setEnabled(true);
            break;
        case LostMouse::Hidden:
            m_button.show();
            break;
        case LostMouse::Popup:
            m_popup.close();
            return QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, kTimeoutMs);
        case LostMouse::WindowClosed:
            m_recorder.show();
            break;
        case LostMouse::Minimised:
            m_recorder.showNormal();
            break;
        case LostMouse::ModalDialog:
            m_modal.close();
            break;
        case LostMouse::OtherWindow:
            m_otherWindow.close();
            break;
        case LostMouse::FocusMovesOn:
            return true;
        }
        m_recorder.activateWindow();
        return QTest::qWaitForWindowActive(&m_recorder);
    }

private:
    Recorder& m_recorder;
    QWidget& m_button;
    QMenu m_popup;
    QDialog m_modal;
    QWidget m_otherWindow;
};

} // namespace

Q_DECLARE_METATYPE(MouseSteps)
Q_DECLARE_METATYPE(LostMouse)
Q_DECLARE_METATYPE(KeySteps)
Q_DECLARE_METATYPE(TouchSteps)
Q_DECLARE_METATYPE(Hand)

class TestMyButton : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mousePosts_data();
    void mousePosts();
    void postsArriveAfterTheButtonsOwnHandling();
    void keyPosts_data();
    void keyPosts();
    void touchPosts_data();
    void touchPosts();
    void lostMouseReportsOneCancellation_data();
    void lostMouseReportsOneCancellation();
    void lostKeyOrFingerHoldReportsOneCancellation_data();
    void lostKeyOrFingerHoldReportsOneCancellation();
    void oneHandAtATime();
    void pressActionIsAWholeClick();
    void accessibleButton();
    void fingerClicksAPlainButton();

    void attachesToTheConsoleControls();
    void attachmentFailures();
    void contextMenuWhileHeldReportsOneCancellation();

private:
    QPoint PointFor(MouseStep::Where where) const;
    QPoint PointFor(TouchStep::Where where) const;
    void FocusButton();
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
    QTest::newRow("double click")
        << true
        << MouseSteps{{MouseStep::DoubleClick, left, MouseStep::InsideButton, {Pressed(), Released(), Released()}}};
    QTest::newRow("two clicks") << true
                                << MouseSteps{{MouseStep::Press, left, MouseStep::InsideButton, {Pressed()}},
                                              {MouseStep::Release, left, MouseStep::InsideButton, {Released()}},
                                              {MouseStep::Press, left, MouseStep::InsideButton, {Pressed()}},
                                              {MouseStep::Release, left, MouseStep::InsideButton, {Released()}}};
    QTest::newRow("right button") << true
                                  << MouseSteps{{MouseStep::Press, Qt::RightButton, MouseStep::InsideButton, {}},
                                                {MouseStep::Release, Qt::RightButton, MouseStep::InsideButton, {}}};
    QTest::newRow("middle button") << true
                                   << MouseSteps{{MouseStep::Press, Qt::MiddleButton, MouseStep::InsideButton, {}},
                                                 {MouseStep::Release, Qt::MiddleButton, MouseStep::InsideButton, {}}};
    QTest::newRow("disabled, press and release") << false
                                                 << MouseSteps{{MouseStep::Press, left, MouseStep::InsideButton, {}},
                                                               {MouseStep::Release, left, MouseStep::InsideButton, {}}};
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

QPoint TestMyButton::PointFor(TouchStep::Where where) const
{
    switch (where) {
    case TouchStep::OnButton:
        return CentreInWindow(&m_recorder->Button());
    case TouchStep::OffButton:
        return QPoint(250, 170);
    case TouchStep::OnOtherButton:
        return CentreInWindow(&m_recorder->OtherButton());
    case TouchStep::OnEdit:
        return CentreInWindow(&m_recorder->Edit());
    }
    return {};
}

void TestMyButton::FocusButton()
{
    m_recorder->Button().setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->Button().hasFocus(), kTimeoutMs);
}

void TestMyButton::keyPosts_data()
{
    QTest::addColumn<KeySteps>("steps");

    const QEvent::Type down = QEvent::KeyPress;
    const QEvent::Type up = QEvent::KeyRelease;
    const Qt::Key space = Qt::Key_Space;
    QTest::newRow("Space pressed and let go")
        << KeySteps{{down, space, false, {Pressed()}}, {up, space, false, {Released()}}};
    KeySteps repeating{{down, space, false, {Pressed()}}};
    for (int i = 0; i < 5; ++i)
        repeating << KeyStep{up, space, true, {}} << KeyStep{down, space, true, {}};
    repeating << KeyStep{up, space, false, {Released()}};
    QTest::newRow("Space held while X repeats it") << repeating;
    QTest::newRow("Space twice") << KeySteps{{down, space, false, {Pressed()}},
                                             {up, space, false, {Released()}},
                                             {down, space, false, {Pressed()}},
                                             {up, space, false, {Released()}}};
    QTest::newRow("another key while Space is held")
        << KeySteps{{down, space, false, {Pressed()}}, {down, Qt::Key_A, false, {Cancelled()}},
                    {up, Qt::Key_A, false, {}},        {up, space, true, {}},
                    {down, space, true, {}},           {up, space, false, {}}};
    QTest::newRow("Escape while Space is held") << KeySteps{{down, space, false, {Pressed()}},
                                                            {down, Qt::Key_Escape, false, {Cancelled()}},
                                                            {up, Qt::Key_Escape, false, {}},
                                                            {up, space, false, {}}};
    QTest::newRow("a modifier while Space is held") << KeySteps{{down, space, false, {Pressed()}},
                                                                {down, Qt::Key_Shift, false, {Cancelled()}},
                                                                {up, Qt::Key_Shift, false, {}},
                                                                {up, space, false, {}}};
    // Space already held when the focus came to the button: its repeats start nothing.
    QTest::newRow("repeats of a Space pressed elsewhere")
        << KeySteps{{down, space, true, {}}, {up, space, true, {}}, {down, space, true, {}}, {up, space, false, {}}};
    // Qt's push button clicks on Enter; the click is no press.
    QTest::newRow("Enter") << KeySteps{{down, Qt::Key_Return, false, {}}, {up, Qt::Key_Return, false, {}}};
}

// Keys as X delivers them to the focused button: the button shows itself pushed while Space holds
// it, and a repeat never starts or ends a hold.
void TestMyButton::keyPosts()
{
    QFETCH(KeySteps, steps);

    FocusButton();
    QWindow* window = m_recorder->windowHandle();
    QStringList expected;
    for (const KeyStep& step : steps) {
        Hands::Key(window, step.type, step.key, step.autoRepeat);
        Settle();
        expected << step.posts;
        QCOMPARE(m_recorder->Messages(), expected);
        const bool held = !expected.isEmpty() && expected.constLast() == Pressed();
        QCOMPARE(m_recorder->Button().isDown(), held);
    }
    QVERIFY(m_recorder->Button().hasFocus());
}

void TestMyButton::touchPosts_data()
{
    QTest::addColumn<TouchSteps>("steps");

    using T = TouchStep;
    QTest::newRow("a finger held and lifted")
        << TouchSteps{{T::Down, 0, T::OnButton, {Pressed()}}, {T::Lift, 0, T::OnButton, {Released()}}};
    // Qt keeps a touch point with the widget that took its first contact, as it keeps the mouse.
    QTest::newRow("a finger that slides off still holds") << TouchSteps{{T::Down, 0, T::OnButton, {Pressed()}},
                                                                        {T::Move, 0, T::OffButton, {}},
                                                                        {T::Move, 0, T::OnOtherButton, {}},
                                                                        {T::Lift, 0, T::OffButton, {Released()}}};
    QTest::newRow("a cancelled touch") << TouchSteps{{T::Down, 0, T::OnButton, {Pressed()}},
                                                     {T::Cancel, 0, T::OnButton, {Cancelled()}},
                                                     {T::Down, 0, T::OnButton, {Pressed()}},
                                                     {T::Lift, 0, T::OnButton, {Released()}}};
    QTest::newRow("a long press") << TouchSteps{{T::Down, 0, T::OnButton, {Pressed()}},
                                                {T::LongPause, 0, T::OnButton, {}},
                                                {T::LongPressRightButton, 0, T::OnButton, {}},
                                                {T::Lift, 0, T::OnButton, {Released()}}};
    QTest::newRow("a second finger on the other jog button") << TouchSteps{{T::Down, 0, T::OnButton, {Pressed()}},
                                                                           {T::Down, 1, T::OnOtherButton, {}},
                                                                           {T::Lift, 1, T::OnOtherButton, {}},
                                                                           {T::Lift, 0, T::OnButton, {Released()}}};
    QTest::newRow("a second finger on another control") << TouchSteps{{T::Down, 0, T::OnButton, {Pressed()}},
                                                                      {T::Down, 1, T::OnEdit, {}},
                                                                      {T::Lift, 1, T::OnEdit, {}},
                                                                      {T::Lift, 0, T::OnButton, {Released()}}};
    QTest::newRow("a second finger on the held button") << TouchSteps{{T::Down, 0, T::OnButton, {Pressed()}},
                                                                      {T::Down, 1, T::OnButton, {}},
                                                                      {T::Lift, 1, T::OnButton, {}},
                                                                      {T::Lift, 0, T::OnButton, {Released()}}};
    QTest::newRow("the first finger lifted before the second") << TouchSteps{{T::Down, 0, T::OnButton, {Pressed()}},
                                                                             {T::Down, 1, T::OnEdit, {}},
                                                                             {T::Lift, 0, T::OnButton, {Released()}},
                                                                             {T::Lift, 1, T::OnEdit, {}}};
}

// Touch points sent to the window as a touch screen's driver sends them, each finger staying
// where it is until it moves.
void TestMyButton::touchPosts()
{
    QFETCH(TouchSteps, steps);

    QWindow* window = m_recorder->windowHandle();
    // The window has a context menu, as the console has.
    QAction menuItem(QStringLiteral("Item"));
    m_recorder->addAction(&menuItem);
    m_recorder->setContextMenuPolicy(Qt::ActionsContextMenu);
    QMap<int, QPoint> fingers;
    QStringList expected;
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
    for (const TouchStep& step : steps) {
        const QPoint at = PointFor(step.where);
        if (step.kind == TouchStep::Cancel) {
            Hands::CancelTouch(window);
            fingers.clear();
        } else if (step.kind == TouchStep::LongPressRightButton) {
            Hands::LongPressAsRightButton(window, fingers.first());
        } else if (step.kind == TouchStep::LongPause) {
            QTest::qWait(2 * QGuiApplication::styleHints()->mousePressAndHoldInterval());
        } else {
            QTest::QTouchEventSequence touch = QTest::touchEvent(window, Hands::TouchScreen());
            for (auto it = fingers.cbegin(); it != fingers.cend(); ++it) {
                if (it.key() != step.finger)
                    touch.stationary(it.key());
            }
            if (step.kind == TouchStep::Down)
                touch.press(step.finger, at, window);
            else if (step.kind == TouchStep::Move)
                touch.move(step.finger, at, window);
            else
                touch.release(step.finger, at, window);
            touch.commit();
            if (step.kind == TouchStep::Lift)
                fingers.remove(step.finger);
            else
                fingers[step.finger] = at;
        }
        Settle();
        expected << step.posts;
        QCOMPARE(m_recorder->Messages(), expected);
        const bool held = !expected.isEmpty() && expected.constLast() == Pressed();
        QCOMPARE(m_recorder->Button().isDown(), held);
        QVERIFY(!m_recorder->OtherButton().isDown());
    }
    QCOMPARE(menusOpened, 0);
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
    if (!buttonTakesFocus) {
        button.setFocusPolicy(Qt::NoFocus);
        m_recorder->Edit().setFocus();
    }
    const QPoint centre = CentreInWindow(&button);
    QTest::mousePress(m_recorder->windowHandle(), Qt::LeftButton, {}, centre);
    Settle();
    QCOMPARE(m_recorder->Messages(), QStringList{Pressed()});
    QCOMPARE(button.hasFocus(), buttonTakesFocus);

    HoldLoss holdLoss(*m_recorder, button);
    QVERIFY(holdLoss.Lose(loss));
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->Messages().size(), 2, kTimeoutMs);
    Settle();
    QCOMPARE(m_recorder->Messages(), (QStringList{Pressed(), Cancelled()}));
    QVERIFY(!m_recorder->Deliveries().at(1).buttonInHandler);
    QVERIFY(!button.isDown());

    QVERIFY(holdLoss.Undo(loss));
    QTest::mouseRelease(m_recorder->windowHandle(), Qt::LeftButton, {}, centre);
    Settle();
    QCOMPARE(button.ReleasesHandled(), releasesReachingButton);
    QCOMPARE(m_recorder->Messages(), (QStringList{Pressed(), Cancelled()}));

    // Held again afterwards, the button reports as before.
    QTest::mousePress(m_recorder->windowHandle(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(m_recorder->windowHandle(), Qt::LeftButton, {}, centre);
    Settle();
    QCOMPARE(m_recorder->Messages(), (QStringList{Pressed(), Cancelled(), Pressed(), Released()}));
}

void TestMyButton::lostKeyOrFingerHoldReportsOneCancellation_data()
{
    QTest::addColumn<Hand>("hand");
    QTest::addColumn<LostMouse>("loss");

    const QList<std::pair<const char*, LostMouse>> losses{
        {"disabled while held", LostMouse::Disabled},
        {"hidden while held", LostMouse::Hidden},
        {"a popup opens while held", LostMouse::Popup},
        {"the window is closed while held", LostMouse::WindowClosed},
        {"the window is minimised while held", LostMouse::Minimised},
        {"a modal dialog opens while held", LostMouse::ModalDialog},
        {"another window is activated while held", LostMouse::OtherWindow},
        {"focus moves to another control while held", LostMouse::FocusMovesOn},
    };
    for (const auto& [name, loss] : losses) {
        QTest::addRow("Space: %s", name) << Hand::Key << loss;
        QTest::addRow("finger: %s", name) << Hand::Finger << loss;
    }
}

// A hold of Space or of a finger ends as the mouse's does when the button loses it; the real
// release that follows reports nothing, and the button is held again afterwards as before.
void TestMyButton::lostKeyOrFingerHoldReportsOneCancellation()
{
    QFETCH(Hand, hand);
    QFETCH(LostMouse, loss);

    ProbeButton& button = m_recorder->Button();
    QWindow* window = m_recorder->windowHandle();
    const QPoint centre = CentreInWindow(&button);
    auto press = [&] {
        if (hand == Hand::Key) {
            FocusButton();
            Hands::Key(window, QEvent::KeyPress, Qt::Key_Space);
        } else {
            QTest::touchEvent(window, Hands::TouchScreen()).press(0, centre, window);
        }
    };
    auto release = [&] {
        if (hand == Hand::Key)
            Hands::Key(m_recorder->windowHandle(), QEvent::KeyRelease, Qt::Key_Space);
        else
            QTest::touchEvent(window, Hands::TouchScreen()).release(0, centre, window);
    };
    press();
    Settle();
    QCOMPARE(m_recorder->Messages(), QStringList{Pressed()});
    QVERIFY(button.isDown());

    HoldLoss holdLoss(*m_recorder, button);
    QVERIFY(holdLoss.Lose(loss));
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->Messages().size(), 2, kTimeoutMs);
    Settle();
    QCOMPARE(m_recorder->Messages(), (QStringList{Pressed(), Cancelled()}));
    QVERIFY(!m_recorder->Deliveries().at(1).buttonInHandler);
    QVERIFY(!button.isDown());

    QVERIFY(holdLoss.Undo(loss));
    if (hand == Hand::Key)
        FocusButton();
    release();
    Settle();
    QCOMPARE(m_recorder->Messages(), (QStringList{Pressed(), Cancelled()}));

    press();
    release();
    Settle();
    QCOMPARE(m_recorder->Messages(), (QStringList{Pressed(), Cancelled(), Pressed(), Released()}));
}

// While one hand holds a jog button, another hand on it ends the hold and starts none, and a
// press on the other jog button starts nothing.
void TestMyButton::oneHandAtATime()
{
    QWindow* window = m_recorder->windowHandle();
    const QPoint centre = CentreInWindow(&m_recorder->Button());
    const QPoint other = CentreInWindow(&m_recorder->OtherButton());
    QStringList expected;

    // The mouse holds: a finger on the other button and either button's press action start
    // nothing, and the hold goes on to its release.
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    QTest::touchEvent(window, Hands::TouchScreen()).press(0, other, window);
    QTest::touchEvent(window, Hands::TouchScreen()).release(0, other, window);
    QVERIFY(Hands::PressAction(&m_recorder->OtherButton()));
    QVERIFY(Hands::PressAction(&m_recorder->Button()));
    Settle();
    QCOMPARE(m_recorder->Messages(), expected << Pressed());
    QVERIFY(m_recorder->Button().isDown());
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    Settle();
    QCOMPARE(m_recorder->Messages(), expected << Released());

    // The mouse holds: Space ends the hold.
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    Hands::Key(window, QEvent::KeyPress, Qt::Key_Space);
    Hands::Key(window, QEvent::KeyRelease, Qt::Key_Space);
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    Settle();
    QCOMPARE(m_recorder->Messages(), expected << Pressed() << Cancelled());

    // Space holds: the mouse on the button ends the hold and starts none.
    Hands::Key(window, QEvent::KeyPress, Qt::Key_Space);
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    Hands::Key(window, QEvent::KeyRelease, Qt::Key_Space);
    Settle();
    QCOMPARE(m_recorder->Messages(), expected << Pressed() << Cancelled());

    // A finger holds: the mouse on the button ends the hold, a finger on the other button starts
    // nothing.
    QTest::touchEvent(window, Hands::TouchScreen()).press(0, centre, window);
    QTest::touchEvent(window, Hands::TouchScreen()).stationary(0).press(1, other, window);
    QTest::touchEvent(window, Hands::TouchScreen()).stationary(0).release(1, other, window);
    Settle();
    QCOMPARE(m_recorder->Messages(), expected << Pressed());
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    QTest::touchEvent(window, Hands::TouchScreen()).release(0, centre, window);
    Settle();
    QCOMPARE(m_recorder->Messages(), expected << Cancelled());
    QVERIFY(!m_recorder->Button().isDown());
    QVERIFY(!m_recorder->OtherButton().isDown());
}

// A screen reader's press is a whole click, reported as one message, on a free button of a window
// that no modal dialog blocks.
void TestMyButton::pressActionIsAWholeClick()
{
    ProbeButton& button = m_recorder->Button();
    QVERIFY(Hands::PressAction(&button));
    Settle();
    QCOMPARE(m_recorder->Messages(), QStringList{Clicked()});
    QVERIFY(!button.isDown());

    button.setEnabled(false);
    Hands::PressAction(&button);
    button.setEnabled(true);
    QDialog modal(m_recorder.get());
    modal.setModal(true);
    modal.show();
    QVERIFY(QTest::qWaitForWindowActive(&modal));
    QVERIFY(Hands::PressAction(&button));
    modal.close();
    Settle();
    QCOMPARE(m_recorder->Messages(), QStringList{Clicked()});

    QVERIFY(Hands::PressAction(&m_recorder->OtherButton()));
    Settle();
    QCOMPARE(m_recorder->Messages(), (QStringList{Clicked(), Clicked(kOtherButtonId)}));
}

// What a screen reader reads of the button: a push button named by its caption, pressed while
// held, whose press is Space, with the description its dialog gives it.
void TestMyButton::accessibleButton()
{
    ProbeButton& button = m_recorder->Button();
    button.setText(QStringLiteral("Move(+)&&>>>"));
    button.setAccessibleDescription(QStringLiteral("Hold Space."));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Move(+)&>>>"));
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Hold Space."));
    QVERIFY(accessible->state().focusable);
    QVERIFY(!accessible->state().pressed);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames().first(), QAccessibleActionInterface::pressAction());
    QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             QStringList{QStringLiteral("Space")});

    QTest::mousePress(m_recorder->windowHandle(), Qt::LeftButton, {}, CentreInWindow(&button));
    QVERIFY(accessible->state().pressed);
    QTest::mouseRelease(m_recorder->windowHandle(), Qt::LeftButton, {}, CentreInWindow(&button));
    QVERIFY(!accessible->state().pressed);
}

// A plain button that answers fingers: clicked by a finger lifted over it, also while another
// finger holds the jog button (whose hold the focus taken ends); not by one lifted elsewhere or
// cancelled, nor while disabled.
void TestMyButton::fingerClicksAPlainButton()
{
    QPushButton plain(m_recorder.get());
    plain.setGeometry(170, 120, 100, 40);
    plain.show();
    AnswerFingers(&plain);
    QSignalSpy clicked(&plain, &QPushButton::clicked);
    QVERIFY(clicked.isValid());
    QWindow* window = m_recorder->windowHandle();
    QPointingDevice* screen = Hands::TouchScreen();
    const QPoint centre = CentreInWindow(&plain);
    const QPoint jog = CentreInWindow(&m_recorder->Button());

    QTest::touchEvent(window, screen).press(0, centre, window);
    QVERIFY(plain.isDown());
    QTest::touchEvent(window, screen).release(0, centre, window);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!plain.isDown());

    QTest::touchEvent(window, screen).press(0, jog, window);
    QTest::touchEvent(window, screen).stationary(0).press(1, centre, window);
    QTest::touchEvent(window, screen).stationary(0).release(1, centre, window);
    QCOMPARE(clicked.count(), 2);
    QTest::touchEvent(window, screen).release(0, jog, window);

    QTest::touchEvent(window, screen).press(0, centre, window);
    QTest::touchEvent(window, screen).move(0, QPoint(20, 20), window);
    QVERIFY(!plain.isDown());
    QTest::touchEvent(window, screen).release(0, QPoint(20, 20), window);
    QTest::touchEvent(window, screen).press(0, centre, window);
    Hands::CancelTouch(window);
    QVERIFY(!plain.isDown());
    plain.setEnabled(false);
    QTest::touchEvent(window, screen).press(0, centre, window);
    QTest::touchEvent(window, screen).release(0, centre, window);
    QCOMPARE(clicked.count(), 2);
    // Qt gives the touched button the focus, which ends the hold of the jog button.
    Settle();
    QCOMPARE(m_recorder->Messages(), (QStringList{Pressed(), Cancelled()}));
}

void TestMyButton::attachesToTheConsoleControls()
{
    m_recorder.reset();
    JogDialog dialog;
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
    QCOMPARE(dialog.m_btnPlus.text(), QStringLiteral(">>>"));
    QCOMPARE(dialog.m_btnMinus.text(), QStringLiteral("<<<"));
    QCOMPARE(dialog.m_btnPlus.geometry(), plusGeometry);
    QCOMPARE(dialog.m_btnMinus.geometry(), minusGeometry);
    QVERIFY(dialog.m_btnPlus.isVisible());

    QWindow* window = dialog.windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, CentreInWindow(&dialog.m_btnPlus));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mousePress(window, Qt::LeftButton, {}, CentreInWindow(&dialog.m_btnMinus));
    QTest::mouseRelease(window, Qt::LeftButton, {}, CentreInWindow(&dialog.m_btnMinus));
    const QStringList expected{Pressed(IDC_BUTTON_PLUS), Released(IDC_BUTTON_PLUS), Pressed(IDC_BUTTON_MINUS),
                               Released(IDC_BUTTON_MINUS)};
    QTRY_COMPARE_WITH_TIMEOUT(dialog.m_messages, expected, kTimeoutMs);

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
