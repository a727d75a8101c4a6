// What the operator sees and what their hands do to the console's real window under X, with and
// without a window manager (openbox), and under a Wayland compositor for the tooltips:
// - every control with a tooltip shows it, a window of the tooltip's own mapped with its text;
// - no key closes the console: Escape is STOP in every state (idle, a jog held, a step awaited),
//   Enter in a field checks that field; a message box open takes both keys for itself;
// - the console's notices take the keyboard focus and Return closes them, not the console;
// - the Input position dialog opens with its field focused and selected: typing replaces it.

#include "link/portmap/PortMap.h"
#include "resources/resource.h"
#include "tests/app/WestonOnX.h"
#include "tests/app/XDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = XDisplay::kWaitMs;
const QString kOpening = QStringLiteral("X\r%X\r?X\r");
// What STOP sends on a standing axis: E, the status until it stands, the position.
const QRegularExpression kStopOnly(QStringLiteral("^E\r(%X\r)+\\?X\r$"));

// openbox on the test's display, running until the object goes.
class Openbox
{
public:
    explicit Openbox(XDisplay& display) : m_display(display) {}
    ~Openbox()
    {
        m_process.terminate();
        m_process.waitForFinished(kWaitMs);
    }

    bool Start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            return false;
        m_process.setProcessEnvironment(m_display.Environment());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The desktops are the window manager's: xdotool finds them once it manages the screen.
        return m_process.waitForStarted(kWaitMs)
               && QTest::qWaitFor([this] { return !m_display.Xdotool({QStringLiteral("get_num_desktops")}).isNull(); },
                                  kWaitMs);
    }

private:
    XDisplay& m_display;
    QProcess m_process;
};

// The size of Qt's tooltip for text, drawn here with the fonts and style the console draws with.
QSize TooltipSizeFor(const QString& text)
{
    QToolTip::showText(QPoint(100, 100), text);
    QSize size;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("qtooltip_label") && window->isVisible())
            size = window->size();
    }
    QToolTip::hideText();
    return size;
}

// The visible windows of a process.
QStringList WindowsOf(XDisplay& display, const QProcess& process)
{
    return display
        .Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(process.processId())})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString WindowType(XDisplay& display, const QString& window)
{
    QProcess xprop;
    xprop.setProcessEnvironment(display.Environment());
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")});
    xprop.waitForFinished(kWaitMs);
    return QString::fromLatin1(xprop.readAllStandardOutput());
}

QSize WindowSize(XDisplay& display, const QString& window)
{
    const QString shell = display.Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    static const QRegularExpression width(QStringLiteral("WIDTH=(\\d+)"));
    static const QRegularExpression height(QStringLiteral("HEIGHT=(\\d+)"));
    return QSize(width.match(shell).captured(1).toInt(), height.match(shell).captured(1).toInt());
}

// The console's other visible windows than its own: its tooltips, boxes and dialogs.
QStringList WindowsAbove(XDisplay& display, const QProcess& console, const QString& window)
{
    QStringList windows = WindowsOf(display, console);
    windows.removeAll(window);
    return windows;
}

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void tooltipShows_data();
    void tooltipShows();
    void tooltipShowsUnderWayland();
    void escapeIsStop_data();
    void escapeIsStop();
    void enterChecksTheField_data();
    void enterChecksTheField();
    void refusedPressShowsItsBoxAfterTheHold();
    void noticeTakesTheFocus_data();
    void noticeTakesTheFocus();
    void inputPositionStartsInItsField();

private:
    // Starts the console on a line of its own, under openbox or not, in an environment of its
    // own (its notice file, its port map file); its window, empty on failure.
    QString StartConsole(QProcess& console, SimEndpoint& sim, bool bWindowManager);

    XDisplay m_display;
    std::unique_ptr<Openbox> m_openbox;
    QTemporaryDir m_home;
};

void TestWindow::initTestCase()
{
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
    QVERIFY(m_home.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(),
             "openbox is missing: scripts/install-deps.sh installs it");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty(),
             "xprop is missing: scripts/install-deps.sh installs it");
}

void TestWindow::cleanup()
{
    m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    m_openbox.reset();
    // What the guardian of a row's console said would greet the next row's console in a box.
    QDir(m_home.filePath(QStringLiteral("state"))).removeRecursively();
}

QString TestWindow::StartConsole(QProcess& console, SimEndpoint& sim, bool bWindowManager)
{
    if (bWindowManager && !m_openbox) {
        m_openbox = std::make_unique<Openbox>(m_display);
        if (!m_openbox->Start())
            return {};
    }
    QProcessEnvironment environment = m_display.Environment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    if (console.processEnvironment().isEmpty())
        console.setProcessEnvironment(environment);
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    return m_display.StartConsole(console, sim);
}

void TestWindow::tooltipShows_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<int>("control");
    for (bool bWindowManager : {false, true}) {
        const char* wm = bWindowManager ? "openbox" : "no window manager";
        QTest::addRow("%s, Commport", wm) << bWindowManager << int(IDC_COMBO_COMMPORT);
        QTest::addRow("%s, Status", wm) << bWindowManager << int(IDC_EDIT_STATUS);
        QTest::addRow("%s, Position", wm) << bWindowManager << int(IDC_EDIT_POSITION);
    }
}

// The pointer rests on the control: a tooltip window of the console is mapped under it, of the
// size of the control's text in Qt's tooltip, and goes when the pointer leaves.
void TestWindow::tooltipShows()
{
    QFETCH(bool, windowManager);
    QFETCH(int, control);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QProcess console;
    const QString window = StartConsole(console, sim, windowManager);
    QVERIFY(!window.isEmpty());
    QVERIFY(WindowsAbove(m_display, console, window).isEmpty());

    PortMap ports;
    ports.Map(1, sim.SlavePath(), PortOrigin::CommandLine);
    const QString text = control == IDC_COMBO_COMMPORT
                             ? QStringLiteral("Port 1: %1 (%2)").arg(sim.SlavePath(), ports.DescribeOrigin(1))
                         : control == IDC_EDIT_STATUS ? QStringLiteral("Stop")
                                                      // When it was read: every digit is as wide.
                                                      : QStringLiteral("Read from the controller at 00:00:00");
    QVERIFY(m_display.AtControl(window, control, QStringLiteral("mousemove_relative 1 1")));
    QString tooltip;
    QTRY_VERIFY_WITH_TIMEOUT((tooltip = WindowsAbove(m_display, console, window).value(0), !tooltip.isEmpty()),
                             kWaitMs);
    QVERIFY2(WindowType(m_display, tooltip).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP")),
             qPrintable(WindowType(m_display, tooltip)));
    QCOMPARE(WindowSize(m_display, tooltip), TooltipSizeFor(text));
    // It stays while the pointer rests.
    QTest::qWait(1000);
    QCOMPARE(WindowsAbove(m_display, console, window), QStringList{tooltip});

    QVERIFY(m_display.AtControl(window, IDC_RADIO_ORIGIN, QStringLiteral("mousemove_relative 1 1")));
    QTRY_VERIFY_WITH_TIMEOUT(WindowsAbove(m_display, console, window).isEmpty(), kWaitMs);
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
}

// Under Wayland a tooltip is a popup surface of the console's: the compositor configures it, of
// the size of the control's text in Qt's tooltip, while the pointer rests on the control.
void TestWindow::tooltipShowsUnderWayland()
{
    WestonOnX weston(m_display);
    QString error;
    QVERIFY2(weston.Start(&error), qPrintable(error));
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QProcess console;
    QProcessEnvironment environment = weston.ClientEnvironment();
    // The client's side of the protocol on its standard error: the surfaces it maps.
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral("state")));
    console.setProcessEnvironment(environment);
    // A file, which never holds the console up, whatever it writes.
    const QString protocolFile = m_home.filePath(QStringLiteral("wayland-protocol.txt"));
    console.setStandardErrorFile(protocolFile);
    QFile protocolText(protocolFile);
    const auto protocol = [&] {
        if (!protocolText.isOpen())
            protocolText.open(QIODevice::ReadOnly);
        protocolText.seek(0);
        return protocolText.readAll();
    };
    console.start(QStringLiteral(KORVO_CONSOLE_PROGRAM),
                  {QStringLiteral("--port"), QStringLiteral("1=") + sim.SlavePath()});
    QVERIFY(console.waitForStarted(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(Sent(sim), kOpening, 20000);

    // The kiosk shell shows the console in the middle of its output.
    const QString westonWindow = m_display
                                     .Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--class"), QStringLiteral("weston")})
                                     .section(QLatin1Char('\n'), 0, 0);
    const QSize output = WindowSize(m_display, westonWindow);
    const QPoint origin((output.width() - m_display.ConsoleSize().width()) / 2,
                        (output.height() - m_display.ConsoleSize().height()) / 2);
    const QPoint status = origin + m_display.ControlCentre(IDC_EDIT_STATUS);
    const qsizetype before = protocol().size();
    // The size the compositor configured the console's last popup with, once it did.
    const auto popupSize = [&] {
        static const QRegularExpression configured(
            QStringLiteral("xdg_popup@\\d+\\.configure\\(-?\\d+, -?\\d+, (\\d+), (\\d+)\\)"));
        QSize size;
        QRegularExpressionMatchIterator popups = configured.globalMatch(QString::fromLatin1(protocol().mid(before)));
        while (popups.hasNext()) {
            const QRegularExpressionMatch popup = popups.next();
            size = QSize(popup.captured(1).toInt(), popup.captured(2).toInt());
        }
        return size;
    };
    const auto popupDestroyed = [&] { return protocol().mid(before).contains(QByteArrayLiteral("-> xdg_popup@")); };
    // The pointer comes from outside the compositor's window, which gives it to its seat as it
    // enters, and rests on the field.
    QVERIFY(!m_display.Xdotool({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1010")}).isNull());
    QVERIFY(!m_display
                 .Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), westonWindow,
                           QString::number(status.x()), QString::number(status.y()),
                           QStringLiteral("mousemove_relative"), QStringLiteral("1"), QStringLiteral("1")})
                 .isNull());
    // On a slow start the pointer can arrive while the compositor is still giving the console's
    // window its first configuration and buffer; the console then shows no tooltip until the
    // pointer moves again. It is moved by a pixel and back, as a resting hand does.
    QElapsedTimer resting;
    resting.start();
    for (int nudge = 0; !QTest::qWaitFor([&] { return popupSize().isValid(); }, 3000) && resting.elapsed() < kWaitMs;
         ++nudge) {
        const QString step = nudge % 2 == 0 ? QStringLiteral("-1") : QStringLiteral("1");
        QVERIFY(!m_display.Xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), step, step}).isNull());
    }
    QVERIFY(popupSize().isValid());
    QCOMPARE(popupSize(), TooltipSizeFor(QStringLiteral("Stop")));
    // Nothing takes it away while the pointer rests.
    QTest::qWait(1000);
    QVERIFY(!popupDestroyed());
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
}

void TestWindow::escapeIsStop_data()
{
    QTest::addColumn<Moving>("moving");
    QTest::newRow("idle") << Moving::Idle;
    QTest::newRow("continuous jog held") << Moving::JogHeld;
    QTest::newRow("step move awaited") << Moving::StepAwaited;
}

// Escape stops the axis as STOP does, the console stays; under openbox, where it is managed.
void TestWindow::escapeIsStop()
{
    QFETCH(Moving, moving);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QProcess console;
    const QString window = StartConsole(console, sim, true);
    QVERIFY(!window.isEmpty());
    QVERIFY(m_display.ChooseDriveMode(window, moving, sim));
    sim.Trace().Clear();
    QVERIFY(m_display.StartMoving(window, moving));
    if (moving != Moving::Idle)
        QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 2, 20000);
    QString sentBefore = Sent(sim);
    sentBefore.truncate(sentBefore.lastIndexOf(QLatin1Char('\r')) + 1);

    QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).contains(QStringLiteral("E\r")) && !sim.IsMoving(0)
                                 && Sent(sim).endsWith(QStringLiteral("?X\r")),
                             kWaitMs);
    m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    const QString sent = Sent(sim);
    QVERIFY2(sent.startsWith(sentBefore), qPrintable(Escaped(sent)));
    const QString fromKey = sent.mid(sentBefore.size());
    QVERIFY2(QRegularExpression(QStringLiteral("^(%X\r|\\?X\r)*E\r(%X\r)+\\?X\r")).match(fromKey).hasMatch(),
             qPrintable(Escaped(fromKey)));
    QCOMPARE(console.state(), QProcess::Running);
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
}

void TestWindow::enterChecksTheField_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::newRow("initial speed") << int(IDC_EDIT_INITIAL_SPEED) << QStringLiteral("500") << false;
    QTest::newRow("initial speed above") << int(IDC_EDIT_INITIAL_SPEED) << QStringLiteral("1000") << true;
    QTest::newRow("acceleration") << int(IDC_EDIT_ACCELERATION) << QStringLiteral("0") << false;
    QTest::newRow("acceleration letters") << int(IDC_EDIT_ACCELERATION) << QStringLiteral("abc") << true;
    QTest::newRow("driving speed") << int(IDC_EDIT_DRIVING_SPEED) << QStringLiteral("16000") << false;
    QTest::newRow("driving speed below") << int(IDC_EDIT_DRIVING_SPEED) << QStringLiteral("0") << true;
    QTest::newRow("pulse") << int(IDC_EDIT_PULSE) << QStringLiteral("9999999") << false;
    QTest::newRow("pulse above") << int(IDC_EDIT_PULSE) << QStringLiteral("10000000") << true;
}

// Enter in a field closes nothing; a refused value's message box takes the focus, and its own
// Return and Escape close it, not the console.
void TestWindow::enterChecksTheField()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(bool, refused);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QProcess console;
    const QString window = StartConsole(console, sim, true);
    QVERIFY(!window.isEmpty());
    if (field == IDC_EDIT_PULSE)
        QVERIFY(m_display.AtControl(window, IDC_RADIO_STEP));
    sim.Trace().Clear();
    QVERIFY(m_display.AtControl(window, field, QStringLiteral("click 1 key ctrl+a type ") + typed));
    QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("Return")}).isNull());
    if (refused) {
        QString box;
        QTRY_VERIFY_WITH_TIMEOUT((box = WindowsAbove(m_display, console, window).value(0), !box.isEmpty()), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_display.Xdotool({QStringLiteral("getwindowfocus")}).trimmed(), box, kWaitMs);
        QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("Return")}).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(WindowsAbove(m_display, console, window).isEmpty(), kWaitMs);
        // Again, and the box's Escape.
        QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("Return")}).isNull());
        QTRY_VERIFY_WITH_TIMEOUT((box = WindowsAbove(m_display, console, window).value(0), !box.isEmpty()), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_display.Xdotool({QStringLiteral("getwindowfocus")}).trimmed(), box, kWaitMs);
        QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(WindowsAbove(m_display, console, window).isEmpty(), kWaitMs);
    } else {
        // STOP, clicked after the key, comes to the console after it: nothing before it.
        QVERIFY(m_display.AtControl(window, IDC_BUTTON_STOP));
        QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).endsWith(QStringLiteral("?X\r")), kWaitMs);
        QVERIFY(WindowsAbove(m_display, console, window).isEmpty());
    }
    QVERIFY2(Sent(sim).isEmpty() || kStopOnly.match(Sent(sim)).hasMatch(), qPrintable(Escaped(Sent(sim))));
    QCOMPARE(console.state(), QProcess::Running);
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(console.exitCode(), 128 + SIGTERM);
}

// A press of >>> refused for a field out of range starts nothing. The focus goes to the field,
// which ends the hold; then the message box opens, takes the focus, and its Return closes it, not
// the console.
void TestWindow::refusedPressShowsItsBoxAfterTheHold()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QProcess console;
    const QString window = StartConsole(console, sim, true);
    QVERIFY(!window.isEmpty());
    QVERIFY(m_display.AtControl(window, IDC_EDIT_INITIAL_SPEED, QStringLiteral("click 1 key ctrl+a type 1000")));
    sim.Trace().Clear();
    QVERIFY(m_display.AtControl(window, IDC_BUTTON_PLUS, QStringLiteral("mousedown 1")));
    QString box;
    QTRY_VERIFY_WITH_TIMEOUT((box = WindowsAbove(m_display, console, window).value(0), !box.isEmpty()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_display.Xdotool({QStringLiteral("getwindowfocus")}).trimmed(), box, kWaitMs);
    QVERIFY(!m_display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}).isNull());
    QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("Return")}).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(WindowsAbove(m_display, console, window).isEmpty(), kWaitMs);
    // STOP comes after whatever the press and its end sent: no move command among it.
    QVERIFY(m_display.AtControl(window, IDC_BUTTON_STOP));
    QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).endsWith(QStringLiteral("?X\r")), kWaitMs);
    QVERIFY2(!Sent(sim).contains(QLatin1Char('G')) && !sim.IsMoving(0), qPrintable(Escaped(Sent(sim))));
    QCOMPARE(console.state(), QProcess::Running);
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
}

void TestWindow::noticeTakesTheFocus_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QString>("key");
    QTest::newRow("openbox, Return") << true << QStringLiteral("Return");
    QTest::newRow("openbox, Escape") << true << QStringLiteral("Escape");
    QTest::newRow("no window manager, Return") << false << QStringLiteral("Return");
}

// A guardian's notice left for the next console and a port map line it refused: each shows in a
// box that has the focus, and the operator's key closes the box, never the console.
void TestWindow::noticeTakesTheFocus()
{
    QFETCH(bool, windowManager);
    QFETCH(QString, key);

    const QString notices = m_home.filePath(QStringLiteral("state/korvo-console/guardian-notices"));
    QVERIFY(QDir().mkpath(QFileInfo(notices).path()));
    QFile notice(notices);
    QVERIFY(notice.open(QIODevice::WriteOnly));
    notice.write("The console ended at 14:02 on /dev/ttyUSB0; its guardian stopped X at 20480.\n");
    notice.close();
    const QString portMap = m_home.filePath(QStringLiteral("config/korvo-console/ports.conf"));
    QVERIFY(QDir().mkpath(QFileInfo(portMap).path()));
    QFile map(portMap);
    QVERIFY(map.open(QIODevice::WriteOnly));
    map.write("# the ports\n2=ttyUSB0\n");
    map.close();

    // Started as from a desktop, nobody giving the console the focus: the boxes take it. The
    // pointer rests away from the window, where it shows no tooltip.
    QVERIFY(!m_display.Xdotool({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1010")}).isNull());
    if (windowManager) {
        m_openbox = std::make_unique<Openbox>(m_display);
        QVERIFY(m_openbox->Start());
    }
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    QProcess console;
    QProcessEnvironment environment = m_display.Environment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    console.setProcessEnvironment(environment);
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    console.start(QStringLiteral(KORVO_CONSOLE_PROGRAM),
                  {QStringLiteral("--port"), QStringLiteral("1=") + sim.SlavePath()});
    QVERIFY(console.waitForStarted(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(Sent(sim), kOpening, 20000);
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = m_display
                                            .Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--pid"), QString::number(console.processId()),
                                                      QStringLiteral("--name"), QStringLiteral("Korvo Controller")})
                                            .section(QLatin1Char('\n'), 0, 0))
                                  .isEmpty(),
                             kWaitMs);
    QVERIFY(QFile::remove(portMap));
    QTRY_COMPARE_WITH_TIMEOUT(WindowsAbove(m_display, console, window).size(), qsizetype(2), kWaitMs);
    for (int box = 0; box < 2; ++box) {
        const QStringList boxes = WindowsAbove(m_display, console, window);
        // With no window manager, the focus goes nowhere when the first box closes: the operator
        // gives it to the other box.
        if (box > 0 && !windowManager)
            QVERIFY(m_display.Focus(boxes.first()));
        QTRY_VERIFY_WITH_TIMEOUT(boxes.contains(m_display.Xdotool({QStringLiteral("getwindowfocus")}).trimmed()),
                                 kWaitMs);
        QVERIFY(!m_display.Xdotool({QStringLiteral("key"), key}).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(WindowsAbove(m_display, console, window).size(), boxes.size() - 1, kWaitMs);
    }
    QVERIFY(!QFile::exists(notices));
    QCOMPARE(console.state(), QProcess::Running);
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(console.exitCode(), 128 + SIGTERM);
}

// Position setting opens the Input position dialog with the focus in its field, the position
// selected: the digits typed replace it, and Enter sets the counter.
void TestWindow::inputPositionStartsInItsField()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    sim.SetPosition(0, 4321);
    QProcess console;
    const QString window = StartConsole(console, sim, true);
    QVERIFY(!window.isEmpty());
    sim.Trace().Clear();
    QVERIFY(m_display.AtControl(window, IDC_BUTTON_POSITION_SETTING));
    QString dialog;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = WindowsAbove(m_display, console, window).value(0), !dialog.isEmpty()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_display.Xdotool({QStringLiteral("getwindowfocus")}).trimmed(), dialog, kWaitMs);
    QVERIFY(!m_display.Xdotool({QStringLiteral("type"), QStringLiteral("1000")}).isNull());
    QVERIFY(!m_display.Xdotool({QStringLiteral("key"), QStringLiteral("Return")}).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(WindowsAbove(m_display, console, window).isEmpty(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sim.Position(0), qint64(1000), kWaitMs);
    QVERIFY2(Sent(sim).contains(QStringLiteral("XS1000\r")), qPrintable(Escaped(Sent(sim))));
    QCOMPARE(console.state(), QProcess::Running);
    console.terminate();
    QVERIFY(console.waitForFinished(kWaitMs));
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
