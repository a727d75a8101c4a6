// A move command is sent one acknowledged character at a time, and on a slow line that takes
// seconds. The release of the jog button, a lost hold, STOP or Escape that comes meanwhile calls
// the command off before its G and carriage return: the axis never moves. The operator's input is
// put where the window system puts it while the console's thread is busy sending, by a thread of
// the test's own at the moment the controller has taken a given character.

#include "tests/console/ScaledSecondClock.h"
#include "tests/motion/MotionFixture.h"

#include "console/CommandText.h"
#include "widgets/MyButton.h"

#include <QPointingDevice>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 20000;
// Late enough that a move command takes seconds to send, as behind korvo-sim's acknowledgement
// delay.
constexpr auto kAckDelay = 100ms;

enum class Mode { Jog, Step, Origin };
enum class Hand { Release, LostHold, Stop, Escape };

QString Escaped(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

QPoint Centre(const QWidget* control)
{
    return control->mapTo(control->window(), control->rect().center());
}

QPointingDevice* TouchScreen()
{
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// A finger's press or lift at a place of the window, queued as a platform thread queues it.
void QueueFinger(QWindow* window, QPoint at, QEventPoint::State state)
{
    QWindowSystemInterface::TouchPoint point;
    point.id = 1;
    point.state = state;
    point.area = QRectF(QPointF(window->mapToGlobal(at)) - QPointF(2, 2), QSizeF(4, 4));
    point.pressure = state == QEventPoint::Released ? 0 : 1;
    QWindowSystemInterface::handleTouchEvent<QWindowSystemInterface::AsynchronousDelivery>(window, TouchScreen(),
                                                                                           {point});
}

void QueueEscape(QWindow* window)
{
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, type,
                                                                                             Qt::Key_Escape, {});
}

void QueueMouse(QWindow* window, QPoint at, QEvent::Type type)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, window->mapToGlobal(at), buttons, Qt::LeftButton, type);
}

// Runs `act` on a thread of its own once the controller has taken `count` bytes from the console.
class AtByte
{
public:
    AtByte(SimEndpoint& sim, int count, std::function<void()> act)
        : m_thread([this, &sim, count, act = std::move(act)] {
              while (!m_stop && sim.Trace().HostBytes().size() < count)
                  std::this_thread::sleep_for(1ms);
              if (m_stop)
                  return;
              act();
              // The rest of the line need not be slow.
              sim.Faults().SetAckDelay(0ms);
              m_acted = true;
          })
    {
    }
    ~AtByte()
    {
        m_stop = true;
        m_thread.join();
    }
    bool Acted() const { return m_acted; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_acted{false};
    std::thread m_thread;
};

// The stop of the release or of STOP has gone out and the position has been read behind it.
bool StopDone(ConsoleHarness& h, int stops)
{
    const QString sent = h.Sent();
    const qsizetype lastStop = sent.lastIndexOf(QStringLiteral("E\r"));
    return sent.count(QStringLiteral("E\r")) >= stops && lastStop >= 0
           && sent.indexOf(QStringLiteral("?X\r"), lastStop) > 0 && !h.Console().IsTimerRunning(h.Console().TimerId());
}

} // namespace

Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(Hand)

class TestMoveCalledOff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The devices are the application's, made on its thread before another queues input.
        TouchScreen();
        QInputDevice::primaryKeyboard();
    }
    void calledOffBeforeItsEnd_data();
    void calledOffBeforeItsEnd();
};

void TestMoveCalledOff::calledOffBeforeItsEnd_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<Hand>("hand");
    // What goes out before the move command, and the command itself.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("command");
    // The input comes while the acknowledgement of this character of the command is awaited.
    QTest::addColumn<int>("at");

    const QString jog = KorvoCommand::ContinuousMove(QStringLiteral("X"), true, 100, 200, 2000);
    const QString step = KorvoCommand::StepMove(QStringLiteral("X"), true, 100, 100, 200, 2000);
    const QString profile = KorvoCommand::SpeedProfile(QStringLiteral("X"), 100, 200, 2000) + QLatin1Char('\r');
    const QString origin = KorvoCommand::OriginReturn(QStringLiteral("X"));
    for (int at = 1; at <= jog.size(); ++at) {
        QTest::addRow("jog, release at %d", at) << Mode::Jog << Hand::Release << QString() << jog << at;
        QTest::addRow("jog, hold lost at %d", at) << Mode::Jog << Hand::LostHold << QString() << jog << at;
        QTest::addRow("jog, STOP at %d", at) << Mode::Jog << Hand::Stop << QString() << jog << at;
        QTest::addRow("jog, Escape at %d", at) << Mode::Jog << Hand::Escape << QString() << jog << at;
    }
    for (int at = 1; at <= step.size(); ++at) {
        QTest::addRow("step, STOP at %d", at) << Mode::Step << Hand::Stop << QString() << step << at;
        QTest::addRow("step, Escape at %d", at) << Mode::Step << Hand::Escape << QString() << step << at;
    }
    // STOP during the speed profile calls off the origin return too.
    for (int at = 1; at < profile.size(); ++at) {
        QTest::addRow("origin, STOP at %d of the profile", at)
            << Mode::Origin << Hand::Stop << QString() << profile.chopped(1) + origin << at;
        QTest::addRow("origin, Escape at %d of the profile", at)
            << Mode::Origin << Hand::Escape << QString() << profile.chopped(1) + origin << at;
    }
    for (int at = 1; at <= origin.size(); ++at) {
        QTest::addRow("origin, STOP at %d of the return", at) << Mode::Origin << Hand::Stop << profile << origin << at;
        QTest::addRow("origin, Escape at %d of the return", at)
            << Mode::Origin << Hand::Escape << profile << origin << at;
    }
}

void TestMoveCalledOff::calledOffBeforeItsEnd()
{
    QFETCH(Mode, mode);
    QFETCH(Hand, hand);
    QFETCH(QString, before);
    QFETCH(QString, command);
    QFETCH(int, at);

    // Seconds of 2 s: a whole command, 100 ms a character, fits its window.
    ScaledSecondClock clock(2s);
    ConsoleHarness h;
    h.UseClock(&clock);
    h.Sim().SetPosition(0, 500);
    QVERIFY(h.Start());
    if (mode == Mode::Step)
        h.Click(IDC_RADIO_STEP);
    else if (mode == Mode::Origin)
        h.Click(IDC_RADIO_ORIGIN);
    h.Sim().Faults().SetAckDelay(kAckDelay);
    h.ClearLine();

    CKorvoRS232CControlDlg& console = h.Console();
    QWindow* window = console.windowHandle();
    const QPoint jogButton = Centre(h.Control(IDC_BUTTON_PLUS));
    const QPoint stopButton = Centre(h.Control(IDC_BUTTON_STOP));
    const auto* plus = static_cast<const CMyButton*>(h.Control(IDC_BUTTON_PLUS));
    const AtByte input(h.Sim(), int(before.size()) + at, [&] {
        switch (hand) {
        case Hand::Release:
            QueueMouse(window, jogButton, QEvent::MouseButtonRelease);
            break;
        case Hand::LostHold:
            // Another window takes the focus.
            QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::AsynchronousDelivery>(
                nullptr, Qt::ActiveWindowFocusReason);
            break;
        case Hand::Stop:
            if (mode == Mode::Jog) {
                // The mouse holds the jog button: a finger presses STOP.
                QueueFinger(window, stopButton, QEventPoint::Pressed);
                QueueFinger(window, stopButton, QEventPoint::Released);
            } else {
                QueueMouse(window, stopButton, QEvent::MouseButtonPress);
                QueueMouse(window, stopButton, QEvent::MouseButtonRelease);
            }
            break;
        case Hand::Escape:
            QueueEscape(window);
            break;
        }
    });

    h.PressJog(IDC_BUTTON_PLUS);
    if (mode != Mode::Jog)
        h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(input.Acted(), kWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(StopDone(h, 1), qPrintable(Escaped(h.Sent())), kWaitMs);
    if (mode == Mode::Jog && hand == Hand::Stop) {
        // The hold goes on after STOP; its release stops the axis once more.
        h.ReleaseJog(IDC_BUTTON_PLUS);
        QTRY_VERIFY2_WITH_TIMEOUT(StopDone(h, 2), qPrintable(Escaped(h.Sent())), kWaitMs);
    }
    // Escape is taken by the jog button, which has the focus the mouse gave it, as its hold's end.
    if (mode == Mode::Jog && hand == Hand::Escape)
        QVERIFY(!plus->IsHeld());

    const QString sent = h.Sent();
    const QString head = before + command.left(at);
    QVERIFY2(sent.startsWith(head), qPrintable(Escaped(sent)));
    // Neither the next character (for the last one, the command's carriage return) went out: the
    // line's cleaning did, its axis selection first.
    QVERIFY2(sent.mid(head.size()).startsWith(QStringLiteral("X\r")), qPrintable(Escaped(sent)));
    QVERIFY2(!sent.contains(command + QLatin1Char('\r')), qPrintable(Escaped(sent)));
    if (mode == Mode::Origin && before.isEmpty())
        QVERIFY2(!sent.contains(QStringLiteral("XO")), qPrintable(Escaped(sent)));
    // The axis never moved.
    QCOMPARE(h.Sim().Position(0), qint64(500));
    QVERIFY(!h.Sim().IsMoving(0));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QStringLiteral("500"));
}

QTEST_MAIN(TestMoveCalledOff)
#include "tst_movecalledoff.moc"
