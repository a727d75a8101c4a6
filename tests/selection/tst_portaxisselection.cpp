// Port and axis selection through the real console on the simulated controller: the refresh that
// ends initialisation and every choice, what the operator sees in each situation of the line,
// port choices that open and that fail, bringing the line back, and the axis letter of every
// command.

#include "tests/console/ConsoleHarness.h"
#include "tests/selection/SelectionFixture.h"
#include "tests/sim/TermiosClient.h"

#include "link/line/MSComm.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

namespace {

// The console's command language and the simulated controller both name their status codes
// KorvoStatus, so the two headers do not go together; the texts are written out here.
const QString kTransmissionError = QStringLiteral("Commport character string transmission error");
const QString kReceivingError = QStringLiteral("Commport character string receiving error");
const QString kNoSuchDevice = QStringLiteral("/dev/korvo-no-such-device");

// The controller's answer on the line to one exchange: an acknowledgement for each character,
// then the reply for a query.
QByteArray Acks(int characters)
{
    return QByteArrayLiteral(">\r").repeated(characters);
}

SimEndpointConfig LineWith(const SimModelConfig& model)
{
    SimEndpointConfig config = ConsoleHarness::FastLine();
    config.model = model;
    return config;
}

// Step mode: the release runs the move and its wait from the event queue, and the wait ends with
// a refresh of the axis.
bool RunStepMove(ConsoleHarness& h, int button, const QString& letter)
{
    h.PressJog(button);
    h.ReleaseJog(button);
    const QString refresh = QStringLiteral("\r?%1\r").arg(letter);
    return QTest::qWaitFor([&] { return h.Sent().contains(u'P') && h.Sent().endsWith(refresh); }, 10000);
}

} // namespace

Q_DECLARE_METATYPE(SimModelConfig)

class TestPortAxisSelection : public QObject
{
    Q_OBJECT

private slots:
    void initialisationEndsWithTheRefresh_data();
    void initialisationEndsWithTheRefresh();
    void whatTheRefreshShows_data();
    void whatTheRefreshShows();
    void portChoiceThatOpens_data();
    void portChoiceThatOpens();
    void portChoiceAfterAnotherProgram_data();
    void portChoiceAfterAnotherProgram();
    void portChoiceThatFails_data();
    void portChoiceThatFails();
    void missedReplyHoldsTheLineDownUntilAPortIsChosen();
    void axisChoiceSetsTheLetterOfEveryLaterCommand_data();
    void axisChoiceSetsTheLetterOfEveryLaterCommand();
    void typedTextGivesWayToTheLastAcceptedValue_data();
    void typedTextGivesWayToTheLastAcceptedValue();
};

void TestPortAxisSelection::initialisationEndsWithTheRefresh_data()
{
    QTest::addColumn<SimModelConfig>("model");
    QTest::addColumn<bool>("setCounter");
    QTest::addColumn<char>("statusByte");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("position");

    QTest::newRow("standing, counter set")
        << SimModelConfig{} << true << char(0x00) << QStringLiteral("Stop") << QStringLiteral("-120");
    SimModelConfig origin;
    origin.axis[0].initialPosition = origin.axis[0].originSensor;
    QTest::newRow("on the origin sensor")
        << origin << false << char(0x40) << QStringLiteral("Origin position") << QStringLiteral("-5000");
    SimModelConfig cw;
    cw.axis[0].initialPosition = cw.axis[0].cwLimit;
    QTest::newRow("on the CW limit") << cw << false << char(0x10) << QStringLiteral("CW limit detection")
                                     << QStringLiteral("1000000");
    SimModelConfig ccw;
    ccw.axis[0].initialPosition = ccw.axis[0].ccwLimit - 1;
    QTest::newRow("beyond the CCW limit")
        << ccw << false << char(0x08) << QStringLiteral("CCW limit detection") << QStringLiteral("-1000001");
    SimModelConfig absent;
    absent.axis[0].present = false;
    QTest::newRow("no drive behind X") << absent << false << char(0x18)
                                       << QStringLiteral("The axis cannot be selected.") << QStringLiteral("0");
}

// The console opens port 1 and ends its initialisation with the axis refresh of the first axis:
// the axis letter, the status query, the position query, each answered on the line, and the
// answers decoded into the status and position fields.
void TestPortAxisSelection::initialisationEndsWithTheRefresh()
{
    QFETCH(SimModelConfig, model);
    QFETCH(bool, setCounter);
    QFETCH(char, statusByte);
    QFETCH(QString, status);
    QFETCH(QString, position);

    ConsoleHarness h(LineWith(model));
    if (setCounter)
        h.Sim().SetPosition(0, -120);
    QVERIFY(h.Start());

    QCOMPARE(h.Sent(), QStringLiteral("X\r%X\r?X\r"));
    QCOMPARE(h.Sim().Trace().ControllerBytes(),
             Acks(1) + Acks(2) + QByteArray(1, statusByte) + '\r' + Acks(2) + position.toLatin1() + '\r');
    QCOMPARE(h.Status(), status);
    QCOMPARE(h.Position(), position);
    QVERIFY(h.Console().IsLinkOk());
    QCOMPARE(h.Control(IDC_COMBO_COMMPORT)->toolTip(),
             QStringLiteral("Port 1: %1 (from the command line)").arg(h.Sim().SlavePath()));
}

namespace {
enum Situation {
    kLinkDownAfterFailedOpening,
    kLinkDownAfterMissedReply,
    kControllerSilent,
    kStatusReplyMissing,
    kPositionReplyMissing,
    kNoFailure,
};
} // namespace

void TestPortAxisSelection::whatTheRefreshShows_data()
{
    QTest::addColumn<int>("situation");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("standing"); // what the position field says of its number
    QTest::addColumn<bool>("linkOk");

    const QString transmission = kTransmissionError;
    // A failed read never shows a number that was not read: the field keeps the position read
    // last on that line, not current since the first failure, or with nothing read, none.
    const QString kept = QStringLiteral("Not current since hh:mm:ss: %1. The last position read is shown.");
    const QString givenUp = kept.arg(
        QStringLiteral("a reply of the controller did not come; nothing is read until the port is chosen again"));
    QTest::newRow("link down: the opening failed")
        << int(kLinkDownAfterFailedOpening) << QString() << transmission << QString()
        << QStringLiteral("No position read: the port could not be opened (%1: no such device) at hh:mm:ss")
               .arg(kNoSuchDevice)
        << false;
    QTest::newRow("link down: a reply was missed before")
        << int(kLinkDownAfterMissedReply) << QString() << transmission << QStringLiteral("-120") << givenUp << false;
    // Each transmission puts its first character on the line and waits out the window for its
    // acknowledgement; none awaits a reply, so the link stays up. After the first, each begins
    // with the axis selection that would clean the line, which the silent controller does not
    // acknowledge either.
    QTest::newRow("controller does not acknowledge")
        << int(kControllerSilent) << QStringLiteral("XXX") << transmission << QStringLiteral("-120")
        << kept.arg(QStringLiteral("the controller did not acknowledge a command")) << true;
    QTest::newRow("status reply missing") << int(kStatusReplyMissing) << QStringLiteral("X\r%X\r") << transmission
                                          << QStringLiteral("-120") << givenUp << false;
    QTest::newRow("position reply missing")
        << int(kPositionReplyMissing) << QStringLiteral("X\r%X\r?X\r") << kReceivingError << QStringLiteral("-120")
        << kept.arg(QStringLiteral("the controller's reply did not come")) << false;
    QTest::newRow("no failure") << int(kNoFailure) << QStringLiteral("X\r%X\r?X\r") << QStringLiteral("Stop")
                                << QStringLiteral("-120") << QStringLiteral("Read from the controller at hh:mm:ss")
                                << true;
}

// The axis refresh, started by choosing the axis again, in each situation of the line.
void TestPortAxisSelection::whatTheRefreshShows()
{
    QFETCH(int, situation);
    QFETCH(QString, line);
    QFETCH(QString, status);
    QFETCH(QString, position);
    QFETCH(QString, standing);
    QFETCH(bool, linkOk);

    ConsoleHarness h;
    h.Ports().Map(2, kNoSuchDevice);
    h.Sim().SetPosition(0, -120);
    QVERIFY(h.Start());
    QCOMPARE(h.Position(), QStringLiteral("-120"));

    ScaledSecondClock clock;
    h.Console().UseClock(&clock);
    switch (situation) {
    case kLinkDownAfterFailedOpening:
        h.Choose(IDC_COMBO_COMMPORT, 1);
        QVERIFY(!h.Console().IsLinkOk());
        break;
    case kLinkDownAfterMissedReply:
        h.Sim().Faults().SetNoReply(true);
        h.Choose(IDC_COMBO_AXIS, 0);
        QVERIFY(!h.Console().IsLinkOk());
        h.Sim().Faults().ClearAll();
        break;
    case kControllerSilent:
        h.Sim().Faults().SetSilent(true);
        break;
    case kStatusReplyMissing:
        h.Sim().Faults().SetNoReply(true);
        break;
    case kPositionReplyMissing:
        // The status reply is on the line by the time the console first reads the clock for the
        // position query; from then on the controller answers no query.
        clock.SetProbe([&h] {
            if (h.Sim().Trace().ControllerBytes().size() >= 8)
                h.Sim().Faults().SetNoReply(true);
        });
        break;
    default:
        break;
    }

    h.ClearLine();
    clock.Restart();
    h.Choose(IDC_COMBO_AXIS, 0);
    h.Console().UseClock(nullptr);

    QCOMPARE(h.Sent(), line);
    QCOMPARE(h.Status(), status);
    QCOMPARE(h.Position(), position);
    QCOMPARE(h.PositionStanding(), standing);
    QCOMPARE(h.Console().Position().IsCurrent(), situation == kNoFailure);
    QCOMPARE(h.Console().IsLinkOk(), linkOk);
    if (situation == kPositionReplyMissing)
        QVERIFY(h.Sim().Trace().ControllerBytes().startsWith(Acks(1) + Acks(2) + QByteArray(1, '\0') + '\r'));
    // The refresh changes no control state.
    for (int id : kAlwaysUsable)
        QVERIFY(h.Enabled(id));
}

void TestPortAxisSelection::portChoiceThatOpens_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("afterFailedOpening");
    QTest::addColumn<bool>("pulseEnabled");

    QTest::newRow("continuous movement") << int(IDC_RADIO_CONTINUOUS) << false << false;
    QTest::newRow("step movement") << int(IDC_RADIO_STEP) << false << true;
    QTest::newRow("origin return") << int(IDC_RADIO_ORIGIN) << false << false;
    QTest::newRow("continuous movement, after a failed opening") << int(IDC_RADIO_CONTINUOUS) << true << false;
    QTest::newRow("step movement, after a failed opening") << int(IDC_RADIO_STEP) << true << true;
}

// Item "3" opens serial port 3, here a second controller: the refresh goes to it, the operating
// controls are enabled by the rule, and port 1 is let go.
void TestPortAxisSelection::portChoiceThatOpens()
{
    QFETCH(int, mode);
    QFETCH(bool, afterFailedOpening);
    QFETCH(bool, pulseEnabled);

    SimEndpoint third(ConsoleHarness::FastLine());
    QVERIFY(third.Start());
    third.SetPosition(0, 777);

    ConsoleHarness h;
    h.Ports().Map(2, kNoSuchDevice);
    h.Ports().Map(3, third.SlavePath());
    h.Sim().SetPosition(0, -120);
    QVERIFY(h.Start());
    h.Click(mode);
    if (afterFailedOpening) {
        h.Choose(IDC_COMBO_COMMPORT, 1);
        for (int id : kOperatingControls)
            QVERIFY(!h.Enabled(id));
    }

    h.ClearLine();
    h.Choose(IDC_COMBO_COMMPORT, 2);

    QCOMPARE(h.Text(IDC_COMBO_COMMPORT), QStringLiteral("3"));
    QCOMPARE(h.Console().Comm().GetCommPort(), short(3));
    QVERIFY(h.Console().Comm().GetPortOpen());
    QVERIFY(h.Console().IsLinkOk());
    QCOMPARE(QString::fromLatin1(third.Trace().HostBytes()), QStringLiteral("X\r%X\r?X\r"));
    QCOMPARE(h.Sent(), QString());
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QStringLiteral("777"));
    for (int id : kOperatingControls)
        QVERIFY2(h.Enabled(id), qPrintable(QString::number(id)));
    QCOMPARE(h.Enabled(IDC_EDIT_PULSE), pulseEnabled);
    for (int id : kAlwaysUsable)
        QVERIFY(h.Enabled(id));
    QCOMPARE(h.Control(IDC_COMBO_COMMPORT)->toolTip(),
             QStringLiteral("Port 3: %1 (from the command line)").arg(third.SlavePath()));

    CMSComm other;
    const CommOpenResult portOne = OpenElsewhere(other, h.Sim().SlavePath());
    QVERIFY2(portOne.ok(), qPrintable(portOne.text));
}

void TestPortAxisSelection::portChoiceAfterAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("unfinished");
    QTest::addColumn<QByteArray>("unread");

    QTest::newRow("nothing left") << QByteArray() << QByteArray();
    QTest::newRow("a status query's reply unread") << QByteArray() << QByteArray("%X");
    QTest::newRow("a position query's reply unread") << QByteArray() << QByteArray("?X");
    QTest::newRow("% unfinished") << QByteArray("%") << QByteArray();
    QTest::newRow("? unfinished") << QByteArray("?") << QByteArray();
    QTest::newRow("%X unfinished") << QByteArray("%X") << QByteArray();
    QTest::newRow("a whole jog without its CR") << QByteArray("XP9999999L100R200F2000UG") << QByteArray();
    QTest::newRow("a position setting without its CR") << QByteArray("XS5") << QByteArray();
}

// A program that had the line before left a reply unread in the driver, or the start of a
// command in the controller's buffer, and let the line go. The console's opening throws the
// unread bytes away, and its first command, the axis letter, closes the unfinished one without
// completing anything that moves or sets; what that may have provoked is dropped too, and the
// refresh shows the controller as it stands.
void TestPortAxisSelection::portChoiceAfterAnotherProgram()
{
    QFETCH(QByteArray, unfinished);
    QFETCH(QByteArray, unread);

    SimEndpoint second(ConsoleHarness::FastLine());
    QVERIFY(second.Start());
    second.SetPosition(0, 777);
    {
        TermiosClient earlier;
        QVERIFY(earlier.Open(second.SlavePath()));
        if (!unread.isEmpty()) {
            QCOMPARE(earlier.SendCommand(unread), Acks(int(unread.size())));
            QTRY_VERIFY(second.Trace().ControllerBytes().endsWith('\r')
                        && second.Trace().ControllerBytes().size() > 2 * unread.size());
        }
        for (const char c : unfinished) {
            QVERIFY(earlier.Write(QByteArray(1, c)));
            QCOMPARE(earlier.Read(2), Acks(1));
        }
    }

    ConsoleHarness h;
    h.Ports().Map(2, second.SlavePath());
    QVERIFY(h.Start());
    second.Trace().Clear();
    h.Choose(IDC_COMBO_COMMPORT, 1);

    QCOMPARE(QString::fromLatin1(second.Trace().HostBytes()), QStringLiteral("X\r%X\r?X\r"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QStringLiteral("777"));
    QVERIFY(h.Console().IsLinkOk());
    QVERIFY(!second.IsMoving(0));
}

namespace {
enum Refusal { kMissingDevice, kNotSerial, kHeldByAnotherProgram, kLockedByATerminal, kHeldUnderAnotherName };
} // namespace

void TestPortAxisSelection::portChoiceThatFails_data()
{
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no such device") << int(kMissingDevice) << QStringLiteral("no such device");
    QTest::newRow("not a serial device") << int(kNotSerial) << QStringLiteral("not a serial device");
    // The holder, this suite's process, is named by its lock file or its flock.
    const QString heldHere = QStringLiteral("in use by another program (%1)").arg(ThisProgramAsHolder());
    QTest::newRow("held by another program") << int(kHeldByAnotherProgram) << heldHere;
    QTest::newRow("locked with flock by a serial terminal") << int(kLockedByATerminal) << heldHere;
    QTest::newRow("held by another console under another name") << int(kHeldUnderAnotherName) << heldHere;
}

// A port that cannot be opened: the port open before is closed, nothing goes on any line, the
// status field shows the transmission error and the position 0, everything but OK, Cancel and the
// two lists is disabled, and the port list's tooltip names the device and the reason.
void TestPortAxisSelection::portChoiceThatFails()
{
    QFETCH(int, refusal);
    QFETCH(QString, reason);

    SimEndpoint second(ConsoleHarness::FastLine());
    QVERIFY(second.Start());
    CMSComm holder;
    QString device;
    QTemporaryDir links;
    QVERIFY(links.isValid());
    int terminal = -1;
    auto closeTerminal = qScopeGuard([&terminal] {
        if (terminal >= 0)
            ::close(terminal);
    });
    switch (refusal) {
    case kMissingDevice:
        device = kNoSuchDevice;
        break;
    case kNotSerial:
        device = QStringLiteral("/dev/null");
        break;
    case kHeldByAnotherProgram:
        device = second.SlavePath();
        QVERIFY(OpenElsewhere(holder, device).ok());
        break;
    case kLockedByATerminal:
        // No lock file and no exclusive open: the lock on the device is all there is.
        device = second.SlavePath();
        terminal = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(terminal >= 0);
        QVERIFY(::flock(terminal, LOCK_EX | LOCK_NB) == 0);
        break;
    case kHeldUnderAnotherName:
        // As a /dev/serial/by-id name stands for its device.
        device = links.filePath(QStringLiteral("usb-Korvo-if00"));
        QVERIFY(QFile::link(second.SlavePath(), device));
        QVERIFY(OpenElsewhere(holder, second.SlavePath()).ok());
        break;
    }

    ConsoleHarness h;
    h.Ports().Map(2, device);
    h.Sim().SetPosition(0, -120);
    QVERIFY(h.Start());
    h.Click(IDC_RADIO_STEP);
    QVERIFY(h.Enabled(IDC_EDIT_PULSE));
    {
        CMSComm other;
        QCOMPARE(OpenElsewhere(other, h.Sim().SlavePath()).error, CommOpenError::Busy);
    }

    h.ClearLine();
    h.Choose(IDC_COMBO_COMMPORT, 1);

    QCOMPARE(h.Text(IDC_COMBO_COMMPORT), QStringLiteral("2"));
    QVERIFY(!h.Console().Comm().GetPortOpen());
    QVERIFY(!h.Console().IsLinkOk());
    QCOMPARE(h.Sent(), QString());
    QCOMPARE(second.Trace().HostBytes(), QByteArray());
    QCOMPARE(h.Status(), kTransmissionError);
    // Nothing was ever read on the line of port 2.
    QCOMPARE(h.Position(), QString());
    for (int id : kOperatingControls)
        QVERIFY2(!h.Enabled(id), qPrintable(QString::number(id)));
    QVERIFY(!h.Enabled(IDC_EDIT_PULSE));
    for (int id : kAlwaysUsable)
        QVERIFY(h.Enabled(id));
    QCOMPARE(h.Control(IDC_COMBO_COMMPORT)->toolTip(),
             QStringLiteral("Port 2: %1: %2 (from the command line)").arg(device, reason));

    CMSComm other;
    const CommOpenResult portOne = OpenElsewhere(other, h.Sim().SlavePath());
    QVERIFY2(portOne.ok(), qPrintable(portOne.text));
}

// After a reply failed to arrive, every refresh fails at once, sending nothing, whichever axis is
// chosen; choosing a port that opens brings back normal refreshes on the axis then selected.
void TestPortAxisSelection::missedReplyHoldsTheLineDownUntilAPortIsChosen()
{
    ConsoleHarness h;
    h.Sim().SetPosition(0, -120);
    h.Sim().SetPosition(1, 55);
    QVERIFY(h.Start());

    ScaledSecondClock clock;
    h.Console().UseClock(&clock);
    h.Sim().Faults().SetNoReply(true);
    h.ClearLine();
    h.Choose(IDC_COMBO_AXIS, 0);
    QCOMPARE(h.Sent(), QStringLiteral("X\r%X\r"));
    QVERIFY(!h.Console().IsLinkOk());
    h.Console().UseClock(nullptr);
    h.Sim().Faults().ClearAll();

    for (int axis : {0, 1, 0}) {
        h.ClearLine();
        h.Choose(IDC_COMBO_AXIS, axis);
        QCOMPARE(h.Sent(), QString());
        QCOMPARE(h.Status(), kTransmissionError);
        // X keeps what was read at the start, no longer current; nothing was read on Y.
        QCOMPARE(h.Position(), axis == 0 ? QStringLiteral("-120") : QString());
        QVERIFY(!h.Console().Position().IsCurrent());
    }
    // The operating controls stay as they were: only a port choice changes them.
    for (int id : kOperatingControls)
        QVERIFY(h.Enabled(id));

    h.Choose(IDC_COMBO_AXIS, 1);
    h.ClearLine();
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QCOMPARE(h.Sent(), QStringLiteral("Y\r%Y\r?Y\r"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QStringLiteral("55"));
    QVERIFY(h.Console().IsLinkOk());

    h.ClearLine();
    h.Choose(IDC_COMBO_AXIS, 0);
    QCOMPARE(h.Sent(), QStringLiteral("X\r%X\r?X\r"));
    QCOMPARE(h.Position(), QStringLiteral("-120"));
}

void TestPortAxisSelection::axisChoiceSetsTheLetterOfEveryLaterCommand_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("position");

    QTest::newRow("to Y") << 0 << 1 << true << QStringLiteral("AXIS 2(Y)") << QStringLiteral("Stop")
                          << QStringLiteral("3456");
    QTest::newRow("to Y, no drive behind it") << 0 << 1 << false << QStringLiteral("AXIS 2(Y)")
                                              << QStringLiteral("The axis cannot be selected.") << QStringLiteral("0");
    QTest::newRow("back to X") << 1 << 0 << true << QStringLiteral("AXIS 1(X)") << QStringLiteral("Stop")
                               << QStringLiteral("-120");
}

// Choosing an axis selects it on the controller and shows its status and position; every later
// command, here a step move with its wait and final refresh, carries the chosen letter only.
void TestPortAxisSelection::axisChoiceSetsTheLetterOfEveryLaterCommand()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, present);
    QFETCH(QString, item);
    QFETCH(QString, status);
    QFETCH(QString, position);

    SimModelConfig model;
    model.axis[1].present = present;
    ConsoleHarness h(LineWith(model));
    h.Sim().SetPosition(0, -120);
    if (present)
        h.Sim().SetPosition(1, 3456);
    QVERIFY(h.Start());
    if (from != 0)
        h.Choose(IDC_COMBO_AXIS, from);

    const QString letter = to == 0 ? QStringLiteral("X") : QStringLiteral("Y");
    const QString other = to == 0 ? QStringLiteral("Y") : QStringLiteral("X");
    h.ClearLine();
    h.Choose(IDC_COMBO_AXIS, to);
    QCOMPARE(h.Text(IDC_COMBO_AXIS), item);
    QCOMPARE(h.Sent(), QStringLiteral("%1\r%%1\r?%1\r").arg(letter));
    QCOMPARE(h.Sim().Trace().ControllerBytes().right(position.size() + 1), position.toLatin1() + '\r');
    QCOMPARE(h.Status(), status);
    QCOMPARE(h.Position(), position);
    // An axis choice changes no control state.
    for (int id : kOperatingControls)
        QVERIFY(h.Enabled(id));

    h.Click(IDC_RADIO_STEP);
    h.ClearLine();
    QVERIFY(RunStepMove(h, IDC_BUTTON_PLUS, letter));
    const QString sent = h.Sent();
    QVERIFY2(sent.startsWith(QStringLiteral("%1P100L100R200F2000UG\r%%1\r").arg(letter)), qPrintable(sent));
    QVERIFY2(!sent.contains(other), qPrintable(sent));
    QCOMPARE(h.Status(), status);
    if (present)
        QCOMPARE(h.Position(), QString::number(position.toInt() + 100));
    else
        QCOMPARE(h.Position(), QStringLiteral("0"));
}

void TestPortAxisSelection::typedTextGivesWayToTheLastAcceptedValue_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");

    struct Field {
        const char* name;
        int id;
    };
    for (const auto& [listName, list] :
         {std::pair{"port list", int(IDC_COMBO_COMMPORT)}, std::pair{"axis list", int(IDC_COMBO_AXIS)}}) {
        for (const Field& f :
             {Field{"initial speed", IDC_EDIT_INITIAL_SPEED}, Field{"acceleration", IDC_EDIT_ACCELERATION},
              Field{"driving speed", IDC_EDIT_DRIVING_SPEED}, Field{"pulse", IDC_EDIT_PULSE}}) {
            QTest::addRow("%s, %s, valid number", listName, f.name) << list << f.id << QStringLiteral("77");
            QTest::addRow("%s, %s, not a number", listName, f.name) << list << f.id << QStringLiteral("12a");
        }
    }
}

// Text typed into a number field and not yet read gives way, on a refresh from either list, to the
// value last accepted from it, here by the step move before.
void TestPortAxisSelection::typedTextGivesWayToTheLastAcceptedValue()
{
    QFETCH(int, list);
    QFETCH(int, field);
    QFETCH(QString, typed);

    ConsoleHarness h;
    QVERIFY(h.Start());
    h.Click(IDC_RADIO_STEP);
    const QList<std::pair<int, QString>> accepted{{IDC_EDIT_INITIAL_SPEED, QStringLiteral("150")},
                                                  {IDC_EDIT_ACCELERATION, QStringLiteral("250")},
                                                  {IDC_EDIT_DRIVING_SPEED, QStringLiteral("2500")},
                                                  {IDC_EDIT_PULSE, QStringLiteral("50")}};
    for (const auto& [id, text] : accepted)
        h.Type(id, text);
    h.ClearLine();
    QVERIFY(RunStepMove(h, IDC_BUTTON_MINUS, QStringLiteral("X")));
    QVERIFY(h.Sent().startsWith(QStringLiteral("XP50L150R250F2500DG\r")));

    h.Type(field, typed);
    QCOMPARE(h.Text(field), typed);
    h.ClearLine();
    h.Choose(list, 0);
    QCOMPARE(h.Sent(), QStringLiteral("X\r%X\r?X\r"));
    for (const auto& [id, text] : accepted)
        QCOMPARE(h.Text(id), text);
    QCOMPARE(h.Position(), QStringLiteral("-50"));
    QVERIFY(h.Reports().isEmpty());
}

QTEST_MAIN(TestPortAxisSelection)
#include "tst_portaxisselection.moc"
