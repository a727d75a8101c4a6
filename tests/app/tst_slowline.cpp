// The console program under a real X display on a slow line and on a silent one. A release, a
// lost hold, STOP or Escape that the operator gives while a move command is still on its way is
// read from the display connection's queue and calls the command off: the axis does not move. A port
// chosen with nothing behind it shows at once, on the display itself, that it is being read, and
// is given up after one acknowledgement window.

#include "resources/resource.h"
#include "tests/app/FocusTaker.h"
#include "tests/app/XDisplay.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = XDisplay::kWaitMs;
constexpr auto kAckDelay = 100ms;
// The characters of a move command that go out in about a second at that delay.
constexpr int kCharactersInASecond = 10;
// The silent port: repainted within this, given up within that.
constexpr qint64 kRepaintMs = 500;
constexpr qint64 kGivenUpMs = 3500;

enum class Hand { Release, LostHold, StopInAStep, EscapeInAStep };

// The display's pixels as the X server holds them, read over a connection of the test's own.
class ScreenPixels
{
public:
    explicit ScreenPixels(const QProcessEnvironment& environment)
        : m_connection(xcb_connect(environment.value(QStringLiteral("DISPLAY")).toLocal8Bit().constData(), nullptr))
    {
    }
    ~ScreenPixels() { xcb_disconnect(m_connection); }
    ScreenPixels(const ScreenPixels&) = delete;
    ScreenPixels& operator=(const ScreenPixels&) = delete;

    // What the screen shows in the rectangle, windows above the console's included.
    QImage Grab(QRect rect) const
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(rect.x()),
                                              qint16(rect.y()), quint16(rect.width()), quint16(rect.height()), ~0u),
                                nullptr);
        if (!reply)
            return {};
        // A 24-bit screen keeps 32 bits a pixel.
        const QImage image =
            QImage(xcb_get_image_data(reply), rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32)
                .copy();
        std::free(reply);
        return image;
    }

private:
    xcb_connection_t* m_connection;
};

bool SameIn(const QImage& a, const QImage& b, QRect rect)
{
    return a.copy(rect) == b.copy(rect);
}

// The two images are the same everywhere but in the rectangles left out.
bool SameBut(const QImage& a, const QImage& b, const QList<QRect>& leftOut)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QPoint at(x, y);
            if (a.pixel(at) != b.pixel(at)
                && std::none_of(leftOut.begin(), leftOut.end(), [&](QRect r) { return r.contains(at); }))
                return false;
        }
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Hand)

class TestSlowLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void calledOffOnTheDisplay_data();
    void calledOffOnTheDisplay();
    void silentPortShownAndGivenUp();

private:
    XDisplay m_display;
};

void TestSlowLine::initTestCase()
{
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
}

void TestSlowLine::calledOffOnTheDisplay_data()
{
    QTest::addColumn<Hand>("hand");
    QTest::newRow("the mouse let go") << Hand::Release;
    QTest::newRow("another window takes the focus") << Hand::LostHold;
    QTest::newRow("STOP during a step move's command") << Hand::StopInAStep;
    QTest::newRow("Escape during a step move's command") << Hand::EscapeInAStep;
}

// Each about a second into the command: the command given up before its end, the axis standing.
void TestSlowLine::calledOffOnTheDisplay()
{
    QFETCH(Hand, hand);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QProcess console;
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString window = m_display.StartConsole(console, sim);
    QVERIFY(!window.isEmpty());
    FocusTaker other;
    QString otherWindow;
    if (hand == Hand::LostHold) {
        otherWindow = other.Start(m_display);
        QVERIFY(!otherWindow.isEmpty());
        QVERIFY(m_display.Focus(window));
    }
    const bool bStep = hand == Hand::StopInAStep || hand == Hand::EscapeInAStep;
    if (bStep)
        QVERIFY(m_display.ChooseDriveMode(window, Moving::StepAwaited, sim));
    // The keyboard's input goes to the console's window.
    if (hand == Hand::EscapeInAStep)
        QVERIFY(m_display.Focus(window));
    const qint64 startedAt = sim.Position(0);
    sim.Faults().SetAckDelay(kAckDelay);
    sim.Trace().Clear();

    QVERIFY(m_display.AtControl(window, IDC_BUTTON_PLUS,
                                bStep ? QStringLiteral("click 1") : QStringLiteral("mousedown 1")));
    QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).size() >= kCharactersInASecond, kWaitMs);
    switch (hand) {
    case Hand::Release:
        QVERIFY(!m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}).isNull());
        break;
    case Hand::LostHold:
        QVERIFY(m_display.Focus(otherWindow));
        break;
    case Hand::StopInAStep:
        QVERIFY(m_display.AtControl(window, IDC_BUTTON_STOP));
        break;
    case Hand::EscapeInAStep:
        QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}).isNull());
        break;
    }
    const int sentAtTheHand = int(Sent(sim).size());
    QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).contains(QStringLiteral("E\r")) && Sent(sim).endsWith(QStringLiteral("?X\r")),
                             kWaitMs);
    if (hand == Hand::LostHold)
        QVERIFY(!m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}).isNull());

    const QString sent = Sent(sim);
    // The command stopped short, at most one character after the hand came: its G and its
    // carriage return never went out.
    const qsizetype commandEnd = sent.indexOf(QLatin1Char('\r'));
    QVERIFY2(commandEnd <= sentAtTheHand + 1 && !sent.left(commandEnd).endsWith(QLatin1Char('G')),
             qPrintable(Escaped(sent)));
    QVERIFY2(sent.startsWith(QStringLiteral("XP")) && !sent.contains(QStringLiteral("G\r")), qPrintable(Escaped(sent)));
    const qint64 pulses = sim.Position(0) - startedAt;
    qInfo("pulses after the hand came %d characters into the command: %lld", sentAtTheHand, pulses);
    QCOMPARE(pulses, qint64(0));
    QVERIFY(!sim.IsMoving(0));

    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
    QVERIFY(other.End());
}

// Port 2 has a controller behind it that answers nothing. Choosing it, the list closes and the
// status and position fields change on the screen before the console's thread waits for the
// line; one window later the port is given up, having carried one character.
void TestSlowLine::silentPortShownAndGivenUp()
{
    SimEndpoint sim(FastLine());
    SimEndpoint silent(FastLine());
    QVERIFY(sim.Start());
    QVERIFY(silent.Start());
    silent.Faults().SetSilent(true);
    QProcess console;
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString window =
        m_display.StartConsole(console, sim, QPoint(0, 0), QStringLiteral(KORVO_CONSOLE_PROGRAM),
                               {QStringLiteral("--port"), QStringLiteral("2=") + silent.SlavePath()});
    QVERIFY(!window.isEmpty());

    const ScreenPixels screen(m_display.Environment());
    const QRect whole(QPoint(0, 0), m_display.ConsoleSize());
    const QRect list = m_display.ControlRect(IDC_COMBO_COMMPORT);
    const QRect status = m_display.ControlRect(IDC_EDIT_STATUS);
    const QRect position = m_display.ControlRect(IDC_EDIT_POSITION);
    // The console's first refresh is on the screen.
    QImage before;
    QTRY_VERIFY_WITH_TIMEOUT((before = screen.Grab(whole), !before.isNull()), kWaitMs);
    QTest::qWait(200);
    before = screen.Grab(whole);

    // The list's popup opens over the form.
    QVERIFY(m_display.AtControl(window, IDC_COMBO_COMMPORT));
    QTRY_VERIFY_WITH_TIMEOUT(!SameBut(screen.Grab(whole), before, {list}), kWaitMs);

    QElapsedTimer chosen;
    chosen.start();
    QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}).isNull());
    QImage reading;
    bool repainted = false;
    while (!repainted && chosen.elapsed() < kRepaintMs) {
        reading = screen.Grab(whole);
        repainted = SameBut(reading, before, {list, status, position}) && !SameIn(reading, before, status);
    }
    QVERIFY2(repainted, qPrintable(QStringLiteral("%1 ms").arg(chosen.elapsed())));
    qInfo("the list closed and the port shown being read %lld ms after the choice", chosen.elapsed());
    // Still inside the line's window: nothing came back yet.
    QVERIFY(chosen.elapsed() < 2000);

    bool ended = false;
    while (!ended && chosen.elapsed() < kGivenUpMs)
        ended = !SameIn(screen.Grab(whole), reading, status);
    QVERIFY2(ended, qPrintable(QStringLiteral("%1 ms").arg(chosen.elapsed())));
    qInfo("the silent port given up %lld ms after the choice", chosen.elapsed());
    QCOMPARE(Sent(silent), QStringLiteral("X"));

    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
}

QTEST_MAIN(TestSlowLine)
#include "tst_slowline.moc"
