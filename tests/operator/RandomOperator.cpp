#include "tests/operator/RandomOperator.h"

#include "app/AboutDlg.h"
#include "console/CommandText.h"
#include "framework/DataExchange.h"
#include "plain/LineProtocol.h"
#include "resources/axes.h"
#include "resources/resource.h"
#include "sim/SimFaultOptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <vector>

namespace {
using namespace std::chrono_literals;

// How late the simulated controller may take a byte the console wrote; its thread wakes at once,
// but the machine is shared.
constexpr auto kControllerLatency = 40ms;
// The slowest stop: the fastest driving speed the console accepts, ramped down at the slowest
// acceleration the operator enters as valid (R50: 5,000 pps each second).
constexpr auto kSlowestStop = 3200ms;
constexpr auto kMachineSlack = 2000ms;
constexpr int kLongestStep = 5000;         // pulses of the valid step moves the operator enters
constexpr auto kLongestFaultDelay = 350ms; // of an acknowledgement or a reply, or between the halves of one
// Retries after the first final STOP, so Finish clicks STOP at most three times: with finalStops
// at 1 or 2 a failed line earns another try, at 3 the run ends whatever the status says.
constexpr int kFinalRetries = 2;

const QList<int> kNumberFields{IDC_EDIT_INITIAL_SPEED, IDC_EDIT_ACCELERATION, IDC_EDIT_DRIVING_SPEED, IDC_EDIT_PULSE};
// Typed into the number fields and the position dialog alike. "99999999999" has only digits but
// does not fit a 32-bit int.
const QStringList kNotNumbers{"", "abc", "-", "1e3", "12x", "99999999999", " ", "+-4", "0x10"};

// The complete set of texts the status field may show, the empty one included. CheckWindow reports
// anything else as a breach, so a new status text in the console has to be added here too.
const QStringList kStatusTexts{QString(),
                               KorvoText::kMoving,
                               KorvoText::kAxisUnavailable,
                               KorvoText::kCwLimit,
                               KorvoText::kCcwLimit,
                               KorvoText::kOrigin,
                               KorvoText::kStopped,
                               KorvoText::kTransmissionError,
                               KorvoText::kReceivingError,
                               KorvoText::kCommunicationError};

// A port keeps this name for the whole run. The console's map is filled once, and PointPort
// changes only what the name links to.
QString PortName(int port)
{
    return QStringLiteral("port%1").arg(port);
}
} // namespace

RandomOperator::RandomOperator(quint64 seed, int actions) : m_random(seed), m_actionsWanted(actions)
{
    m_otherWindow.resize(160, 90);
    m_otherWindow.setWindowTitle(QStringLiteral("another program"));
}

// The timers' handlers use the console, so they stop first. The console goes while m_clock, whose
// address it was given, and the lines still exist.
RandomOperator::~RandomOperator()
{
    m_actionTimer.stop();
    m_probe.stop();
    m_console.reset();
}

std::chrono::milliseconds RandomOperator::ResponsivenessBound()
{
    // Three exchanges whose every window runs to its end (a command's lasts up to its window and a
    // second more on the clock, a reply's up to its window), a second of the clock to spare, and
    // a stop: the stop command, the polls through the deceleration, the position.
    const int longestExchange = int(KorvoLine::kCommandWindow.count() + 1 + KorvoLine::kReplyWindow.count());
    // With windows of c and r seconds this is 3 * (c + 1 + r) + 1 seconds of the console's clock,
    // each kSecond long, plus a fixed 3200 + 2000 ms of real time that does not shrink with
    // kSecond.
    return (3 * longestExchange + 1) * kSecond + kSlowestStop + kMachineSlack;
}

bool RandomOperator::Start(QString* error)
{
    if (!m_ports.isValid()) {
        *error = QStringLiteral("no folder for the port names");
        return false;
    }
    // Each port starts out without a device; NewLine then gives port 1 a live one before the
    // console is created.
    PortMap ports;
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        PointPort(port, {});
        ports.Map(port, m_ports.filePath(PortName(port)));
    }
    if (!NewLine(1, error))
        return false;

    m_console = std::make_unique<CKorvoRS232CControlDlg>();
    // Validation messages are only counted here, so bad input does not leave a message box for the
    // operator to close.
    m_console->SetValidationReporter([this](QWidget*, const QString&) { ++m_figures.validationReports; });
    m_console->UsePortMap(ports);
    m_console->UseClock(&m_clock);
    m_console->UseAboutBox([] {
        CAboutDlg about;
        about.DoModal();
    });
    if (!m_console->Create() || !QTest::qWaitFor([this] { return m_console->IsReady(); })) {
        *error = QStringLiteral("the console did not come up");
        return false;
    }

    // The probe fires every 5 ms as long as some event loop runs, so the longest gap between two
    // firings is the longest time the window handled nothing. A modal dialog or menu does not
    // count as a stall, because its own loop serves the timer too.
    QObject::connect(&m_probe, &QTimer::timeout, m_console.get(), [this] {
        const auto gap = std::chrono::milliseconds(m_sinceProbe.restart());
        m_figures.longestUnresponsive = std::max(m_figures.longestUnresponsive, gap);
    });
    // Started before the probe, since restart() in the handler needs a valid timer to give a gap.
    m_sinceProbe.start();
    m_probe.start(5ms);

    // Single shot, because Tick arms it again with a new random pause each time.
    m_actionTimer.setSingleShot(true);
    QObject::connect(&m_actionTimer, &QTimer::timeout, m_console.get(), [this] { Tick(); });
    m_actionTimer.start(0ms);
    return true;
}

bool RandomOperator::NewLine(int port, QString* error)
{
    SimEndpointConfig config;
    config.pacing = false;
    // The checker is fed from the trace, so without it no breach could be found.
    config.keepTrace = true;
    Line line;
    line.endpoint = std::make_unique<SimEndpoint>(config);
    line.checker = std::make_unique<LineChecker>(kSecond, kControllerLatency);
    line.port = port;
    // Must succeed before SlavePath is used. On failure the port is left as it was and m_lines is
    // unchanged, so the previous line stays the last one.
    if (!line.endpoint->Start(error))
        return false;
    PointPort(port, line.endpoint->SlavePath());
    m_lines.push_back(std::move(line));
    return true;
}

// A port whose device is not there points at a name that does not exist.
void RandomOperator::PointPort(int port, const QString& device)
{
    const QString name = m_ports.filePath(PortName(port));
    // QFile::link does not replace an existing name, so the old link has to go first.
    QFile::remove(name);
    QFile::link(device.isEmpty() ? m_ports.filePath(QStringLiteral("absent")) : device, name);
}

// Gives the point in the console's coordinates, since the jog presses and releases are sent to the
// window rather than to the button.
QPoint RandomOperator::Centre(int id) const
{
    QWidget* control = m_console->GetDlgItem(id);
    return control->mapTo(m_console.get(), control->rect().center());
}

void RandomOperator::Tick()
{
    if (m_finished)
        return;
    // Armed again first: an action may run a loop of its own (a modal dialog, the wait for the
    // end of a move), and the operator goes on acting inside it.
    m_actionTimer.start(std::chrono::milliseconds(Between(0, 15)));
    if (m_figures.actions >= m_actionsWanted) {
        Finish();
    } else {
        // Counted before acting: ticks nested inside Act read this count, and a late increment
        // would let them run past m_actionsWanted.
        ++m_figures.actions;
        Act();
    }
    CheckLines();
    CheckWindow();
}

void RandomOperator::Act()
{
    if (QWidget* popup = QApplication::activePopupWidget()) {
        if (Chance(50)) {
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
            ++m_figures.dialogsOpened;
        } else {
            QTest::keyClick(popup, Qt::Key_Escape);
        }
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        ActOnModal(modal);
        return;
    }

    QWindow* window = m_console->windowHandle();
    const int jog = Chance(50) ? IDC_BUTTON_PLUS : IDC_BUTTON_MINUS;
    const std::vector<std::pair<int, std::function<void()>>> actions{
        {12, [&] { QTest::mousePress(window, Qt::LeftButton, {}, Centre(jog)); }},
        {9, [&] { QTest::mouseRelease(window, Qt::LeftButton, {}, Centre(jog)); }},
        {3, [&] { QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(4, 4)); }},
        {2, [&] { LoseHold(); }},
        {6, [&] { QTest::mouseClick(m_console->GetDlgItem(IDC_BUTTON_STOP), Qt::LeftButton); }},
        {6,
         [&] {
             const int mode = IDC_RADIO_CONTINUOUS + Pick(3);
             QTest::mouseClick(m_console->GetDlgItem(mode), Qt::LeftButton);
         }},
        {8,
         [&] {
             // Mostly the port the adapter is on.
             const int port = Chance(70) ? m_lines.back().port : Between(PortMap::kFirstPort, PortMap::kLastPort);
             auto* list = m_console->GetDlgItemAs<QComboBox>(IDC_COMBO_COMMPORT);
             list->setCurrentIndex(port - 1);
             emit list->activated(port - 1);
         }},
        {3,
         [&] {
             auto* list = m_console->GetDlgItemAs<QComboBox>(IDC_COMBO_AXIS);
             const int axis = Pick(KorvoAxes::kCount);
             list->setCurrentIndex(axis);
             emit list->activated(axis);
         }},
        {9, [&] { TypeNumber(); }},
        {2,
         [&] {
             ++m_figures.dialogsOpened;
             QTest::mouseClick(m_console->GetDlgItem(IDC_BUTTON_POSITION_SETTING), Qt::LeftButton);
         }},
        {1, [&] { OpenContextMenu(); }},
        {6, [&] { SwitchFault(); }},
        {1, [&] { PullAdapter(); }},
    };
    int total = 0;
    for (const auto& action : actions)
        total += action.first;
    int pick = Pick(total);
    for (const auto& [weight, act] : actions) {
        if (pick < weight) {
            act();
            return;
        }
        pick -= weight;
    }
}

void RandomOperator::ActOnModal(QWidget* modal)
{
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (auto* edit = modal->findChild<QLineEdit*>()) {
        // The Input position dialog.
        const int choice = Pick(100);
        if (choice < 40) {
            const QString text =
                Chance(70) ? QString::number(Between(-10'000'000, 10'000'000)) : kNotNumbers[Pick(kNotNumbers.size())];
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, text);
        } else if (choice < 70) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (choice < 85 && dialog) {
            dialog->reject();
        } else {
            QTest::keyClick(modal, Qt::Key_Escape);
        }
        return;
    }
    // The About box.
    if (Chance(50) || !dialog)
        QTest::keyClick(modal, Qt::Key_Escape);
    else
        dialog->accept();
}

void RandomOperator::TypeNumber()
{
    const int field = kNumberFields[Pick(kNumberFields.size())];
    QString text;
    // A quarter of the entries are not numbers, a tenth of the remainder (7.5% of all) are out of
    // range, and 67.5% are drawn from the valid ranges below.
    if (Chance(25)) {
        text = kNotNumbers[Pick(kNotNumbers.size())];
    } else if (Chance(10)) {
        // Out of the field's range.
        text = QString::number(field == IDC_EDIT_PULSE ? 10'000'000 : field == IDC_EDIT_DRIVING_SPEED ? 16001 : 1000);
    } else {
        switch (field) {
        case IDC_EDIT_INITIAL_SPEED:
            text = QString::number(Between(0, 999));
            break;
        case IDC_EDIT_ACCELERATION:
            // The lower end, 50, is what kSlowestStop is worked out from: 16000 pps at 5,000 pps
            // each second takes 3.2 s. Lowering it, or raising the top driving speed, means
            // raising that constant and with it ResponsivenessBound.
            text = QString::number(Between(50, 999));
            break;
        case IDC_EDIT_DRIVING_SPEED:
            text = QString::number(Chance(80) ? Between(500, 16000) : Between(1, 499));
            break;
        default:
            text = QString::number(Between(0, kLongestStep));
            break;
        }
    }
    auto* edit = m_console->GetDlgItemAs<QLineEdit>(field);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void RandomOperator::LoseHold()
{
    // Works as a toggle: one call brings the other window up, and it stays there through the
    // actions between until a later call hides it.
    if (m_otherWindow.isVisible()) {
        m_otherWindow.hide();
        m_console->activateWindow();
        return;
    }
    // Another program takes the focus while a jog button may be held.
    m_otherWindow.show();
    m_otherWindow.activateWindow();
    if (QWindow* window = m_otherWindow.windowHandle())
        window->requestActivate();
}

void RandomOperator::OpenContextMenu()
{
    // What a right click on the console does; the menu runs its own loop, in which the operator
    // goes on acting.
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_console->mapToGlobal(at));
    // sendEvent delivers the event before it returns, so an event on the stack is fine here.
    QApplication::sendEvent(m_console.get(), &event);
}

// Every standing fault of korvo-sim's table, switched on with an argument of its kind or off;
// stray bytes sent once; or every fault off. (The line is pulled by PullAdapter, which plugs an
// adapter in again.)
void RandomOperator::SwitchFault()
{
    SimFaults& faults = Live().Faults();
    ++m_figures.faultsSwitched;
    std::vector<const SimFaultOption*> standing;
    for (const SimFaultOption& option : SimFaultOptions()) {
        if (option.standing)
            standing.push_back(&option);
    }
    const int pick = Pick(int(standing.size()) + 5);
    if (pick < int(standing.size())) {
        const SimFaultOption& option = *standing[size_t(pick)];
        SimFaultOption::Value value;
        switch (option.argument) {
        case SimFaultOption::Argument::None:
            value.on = Chance(50);
            break;
        case SimFaultOption::Argument::Delay:
            value.time = Chance(40) ? 0ms : std::chrono::milliseconds(Between(10, int(kLongestFaultDelay.count())));
            break;
        case SimFaultOption::Argument::Text:
            value.bytes = Chance(50) ? QByteArrayLiteral("!") : QByteArray();
            break;
        case SimFaultOption::Argument::HostBytes:
            value.count = Between(1, 100);
            break;
        }
        option.set(faults, value);
    } else if (pick == int(standing.size())) {
        faults.InjectStray(QByteArray(Between(1, 3), Chance(50) ? '>' : '\r'));
    } else {
        faults.ClearAll();
    }
}

void RandomOperator::PullAdapter()
{
    ++m_figures.adaptersPulled;
    // An adapter pulled earlier is out of the machine by now, whether or not the console went on
    // writing to it after its port was pointed elsewhere.
    for (Line& earlier : m_lines) {
        if (&earlier != &m_lines.back() && !earlier.endpoint->IsUnplugged())
            earlier.endpoint->Faults().Unplug();
    }
    Line& old = m_lines.back();
    if (Chance(50))
        old.endpoint->Faults().Unplug();
    else
        old.endpoint->Faults().UnplugAfter(Between(1, 30)); // in the middle of what comes next
    PointPort(old.port, {});
    // Picks evenly among ports 1 to 5 without the old one: with old port 3, draws of 1, 2, 3 and 4
    // become 1, 2, 4 and 5.
    int port = Between(1, 4);
    if (port >= old.port)
        ++port;
    QString error;
    // `old` is not used from here on, as adding a line may move the elements of m_lines.
    if (!NewLine(port, &error))
        m_figures.breaches << QStringLiteral("the adapter could not come back: %1").arg(error);
}

// Takes one step per tick and returns, so that the event loop, or the nested loop of a menu or
// dialog being closed, can handle the step before the next one.
void RandomOperator::Finish()
{
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    if (!m_finishing) {
        // Let go of whatever is held; the release is handled before the last step.
        m_finishing = true;
        m_otherWindow.hide();
        m_console->activateWindow();
        QTest::mouseRelease(m_console->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
        return;
    }
    // The timer doubles as a flag: it is invalid until the faults have been cleared, so this
    // happens once. The wait below is then 350 + 40 = 390 ms.
    if (!m_sinceFaultsCleared.isValid()) {
        Live().Faults().ClearAll();
        m_sinceFaultsCleared.start();
        return;
    }
    // Answers a fault delayed are still on their way for a while after the faults are gone.
    if (m_sinceFaultsCleared.elapsed() < kLongestFaultDelay.count() + kControllerLatency.count())
        return;
    // The operator brings the line back, and clicks STOP; should the status show the line failing
    // again, once more.
    auto* list = m_console->GetDlgItemAs<QComboBox>(IDC_COMBO_COMMPORT);
    list->setCurrentIndex(m_lines.back().port - 1);
    emit list->activated(m_lines.back().port - 1);
    QTest::mouseClick(m_console->GetDlgItem(IDC_BUTTON_STOP), Qt::LeftButton);
    ++m_figures.finalStops;
    const QString status = m_console->GetDlgItemText(IDC_EDIT_STATUS);
    const bool lineFailed = status == KorvoText::kTransmissionError || status == KorvoText::kReceivingError
                            || status == KorvoText::kCommunicationError;
    if (lineFailed)
        qInfo("final STOP %d: %s", m_figures.finalStops, qPrintable(Describe()));
    if (lineFailed && m_figures.finalStops <= kFinalRetries)
        return;
    m_finished = true;
    // Tick armed the timer before calling here, so that pending shot is cancelled.
    m_actionTimer.stop();
}

void RandomOperator::CheckLines()
{
    for (Line& line : m_lines) {
        if (!line.endpoint)
            continue;
        for (const TraceEntry& entry : line.endpoint->Trace().TakeEntries())
            line.checker->Add(entry);
    }
    // Pulled lines that have said all they had to say are let go, with their figures.
    for (auto it = m_lines.begin(); it + 1 != m_lines.end();) {
        if (!it->endpoint->IsUnplugged()) {
            ++it;
            continue;
        }
        // Taken once more, since the controller's thread may have recorded bytes after the loop
        // above and before the unplugging was seen.
        for (const TraceEntry& entry : it->endpoint->Trace().TakeEntries())
            it->checker->Add(entry);
        m_figures.hostBytes += it->checker->HostBytes();
        m_figures.queries += it->checker->Queries();
        m_figures.breaches += it->checker->Breaches();
        it = m_lines.erase(it);
    }
}

void RandomOperator::CheckWindow()
{
    const QString status = m_console->GetDlgItemText(IDC_EDIT_STATUS);
    if (!kStatusTexts.contains(status))
        m_figures.breaches << QStringLiteral("action %1: the status reads \"%2\"").arg(m_figures.actions).arg(status);
    // The field shows the last position read on the line, or nothing when none was read.
    const std::optional<int> read = m_console->Position().position;
    const QString shown = m_console->GetDlgItemText(IDC_EDIT_POSITION);
    if (shown != (read ? QString::number(*read) : QString()))
        m_figures.breaches << QStringLiteral("action %1: the position reads \"%2\"")
                                  .arg(m_figures.actions)
                                  .arg(m_console->GetDlgItemText(IDC_EDIT_POSITION));
    if (!m_console->isVisible())
        m_figures.breaches << QStringLiteral("action %1: the console closed").arg(m_figures.actions);
}

QString RandomOperator::Describe()
{
    CheckLines();
    const auto* ports = m_console->GetDlgItemAs<QComboBox>(IDC_COMBO_COMMPORT);
    const auto* axes = m_console->GetDlgItemAs<QComboBox>(IDC_COMBO_AXIS);
    const Line& live = m_lines.back();
    QString moving;
    for (int axis = 0; axis < KorvoAxes::kCount; ++axis)
        moving += QStringLiteral(" %1 %2").arg(QLatin1Char(KorvoAxes::kLetters[axis])).arg(Live().IsMoving(axis));
    return QStringLiteral("status \"%1\", position %2, port %3 (%4), axis %5, drive mode %6, STOP %7, %8 lines; "
                          "the live line on port %9, axes moving:%10; its last bytes ({controller} host): %11")
        .arg(m_console->GetDlgItemText(IDC_EDIT_STATUS), m_console->GetDlgItemText(IDC_EDIT_POSITION))
        .arg(ports->currentIndex() + 1)
        .arg(ports->toolTip())
        .arg(axes->currentIndex() + 1)
        .arg(m_console->GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN) - IDC_RADIO_CONTINUOUS + 1)
        .arg(m_console->GetDlgItem(IDC_BUTTON_STOP)->isEnabled() ? QStringLiteral("enabled")
                                                                 : QStringLiteral("disabled"))
        .arg(m_lines.size())
        .arg(live.port)
        .arg(moving)
        .arg(live.checker->Recent());
}

bool RandomOperator::AnAxisMoves()
{
    for (int axis = 0; axis < KorvoAxes::kCount; ++axis) {
        if (Live().IsMoving(axis))
            return true;
    }
    return false;
}

OperatorFigures RandomOperator::Figures()
{
    CheckLines();
    OperatorFigures figures = m_figures;
    for (const Line& line : m_lines) {
        figures.hostBytes += line.checker->HostBytes();
        figures.queries += line.checker->Queries();
        figures.breaches += line.checker->Breaches();
    }
    if (figures.longestUnresponsive > ResponsivenessBound())
        figures.breaches << QStringLiteral(
                                "the window handled no event for %1 ms, more than the %2 ms the windows allow")
                                .arg(figures.longestUnresponsive.count())
                                .arg(ResponsivenessBound().count());
    return figures;
}
