// The line's life through the real console: the far end of the line closed (as a pulled adapter
// hangs the line up) while the console is idle, while a jog is held and while a step is awaited,
// and the device coming back under the port's name, which the operator takes up again by
// choosing the port.

#include "tests/console/ConsoleHarness.h"
#include "tests/selection/SelectionFixture.h"

#include "link/line/MSComm.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <functional>

#include <signal.h>

namespace {

// The console's command language and the simulated controller both name their status codes
// KorvoStatus, so the two headers do not go together; the texts are written out here.
const QString kTransmissionError = QStringLiteral("Commport character string transmission error");
const QString kCommunicationError = QStringLiteral("Commport communication error");
const QString kStopNotConfirmed = QStringLiteral("The stop is not confirmed: stop the axis at the machine");
const QString kHungUp = QStringLiteral("the device hung up: adapter pulled out, or far end closed");
const QString kWaiting = QStringLiteral("; watching for the device to return");

constexpr int kPatienceMs = 10000;
// How soon the return of the device is told at the latest.
constexpr int kReturnToldWithinMs = 1000;

QString PortTip(ConsoleHarness& h)
{
    return h.Control(IDC_COMBO_COMMPORT)->toolTip();
}

// The controls not as the form's rules have them for an open port in the current drive mode.
QList<int> NotAsTheRulesHaveThem(ConsoleHarness& h)
{
    QList<int> wrong;
    for (int id : kOperatingControls + kAlwaysUsable) {
        if (!h.Enabled(id))
            wrong << id;
    }
    const bool step = h.Console().GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN) == IDC_RADIO_STEP;
    if (h.Enabled(IDC_EDIT_PULSE) != step)
        wrong << IDC_EDIT_PULSE;
    return wrong;
}

// Runs `act` once from the event loop, at the first look that finds `due` true; while a move is
// awaited, that is from inside the wait, between two of its polls.
class ActWhenDue
{
public:
    ActWhenDue(std::function<bool()> due, std::function<void()> act)
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, due, act] {
            if (!due())
                return;
            m_timer.stop();
            m_acted = true;
            act();
        });
        m_timer.start();
    }
    bool Acted() const { return m_acted; }

private:
    QTimer m_timer;
    bool m_acted = false;
};

// The port list's tooltip as it stood when the status field first showed a text, and when that
// was. A pseudo-terminal opened elsewhere on the machine may take a lost one's name a moment
// later, which the port list then tells as the device's return.
class TipWhenShown
{
public:
    TipWhenShown(ConsoleHarness& h, const QString& status)
    {
        auto* field = qobject_cast<QLineEdit*>(h.Control(IDC_EDIT_STATUS));
        Q_ASSERT(field);
        QObject::connect(field, &QLineEdit::textChanged, field, [this, &h, status](const QString& text) {
            if (!m_shown && text == status) {
                m_shown = true;
                m_tip = PortTip(h);
                m_shownAtNs = m_clock.nsecsElapsed();
            }
        });
        m_clock.start();
    }
    QString Tip() const { return m_tip; }
    // Since the given moment of this watch's clock, -1 before the text was shown.
    qint64 ShownAfterMs(qint64 sinceNs) const { return m_shown ? (m_shownAtNs - sinceNs) / 1'000'000 : -1; }
    qint64 NowNs() const { return m_clock.nsecsElapsed(); }

private:
    QElapsedTimer m_clock;
    bool m_shown = false;
    QString m_tip;
    qint64 m_shownAtNs = 0;
};

// A symbolic link made under a temporary name and renamed onto the name, as udev or a serial
// relay puts a new link in place: the name never leads nowhere in between.
bool ReplaceLink(const QString& target, const QString& link)
{
    const QString fresh = link + QStringLiteral(".new");
    return QFile::link(target, fresh)
           && std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) == 0;
}

enum class Activity { Idle, JogHeld, StepAwaited };

} // namespace

Q_DECLARE_METATYPE(Activity)

class TestLineLoss : public QObject
{
    Q_OBJECT

private slots:
    void farEndClosed_data();
    void farEndClosed();
    void deviceComesBackUnderItsName_data();
    void deviceComesBackUnderItsName();
};

void TestLineLoss::farEndClosed_data()
{
    QTest::addColumn<Activity>("activity");
    QTest::addColumn<QString>("status");

    QTest::newRow("idle") << Activity::Idle << kTransmissionError;
    QTest::newRow("continuous jog held") << Activity::JogHeld << kTransmissionError;
    // The wait's next poll fails on the lost line and ends the wait as any failed poll does.
    QTest::newRow("step move awaited") << Activity::StepAwaited << kCommunicationError;
}

// The far end closes while the console does what the row says. The window shows it at once,
// without waiting for an exchange: the status field as the next exchange would show it, the port
// list why the line went; the form stays as its rules have it. The line's guardian has been let
// go quietly, and the console sends nothing more and opens nothing by itself.
void TestLineLoss::farEndClosed()
{
    QFETCH(Activity, activity);
    QFETCH(QString, status);

    ConsoleHarness h;
    h.UseGuardian(QStringLiteral(KORVO_GUARDIAN_PROGRAM));
    h.Sim().SetPosition(0, 321);
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    const QString device = h.Sim().SlavePath();
    const pid_t guardian = console.Comm().Guardian().Pid();
    QVERIFY(console.Comm().Guardian().IsRunning());
    QVERIFY(guardian > 0);
    if (activity == Activity::StepAwaited) {
        h.Click(IDC_RADIO_STEP);
        h.Type(IDC_EDIT_PULSE, QStringLiteral("20000"));
    }
    h.ClearLine();

    const TipWhenShown shown(h, status);
    qint64 pulledNs = 0;
    QString shownAtLoss;
    const ActWhenDue pull(
        [&] {
            switch (activity) {
            case Activity::Idle:
                return true;
            case Activity::JogHeld:
            case Activity::StepAwaited: {
                // The first refresh of the move is over; looked at every few milliseconds, that
                // is just after it, and the next refresh is a whole period away.
                const QString sent = h.Sent();
                return sent.indexOf(QStringLiteral("?X\r"), sent.indexOf(QStringLiteral("UG\r"))) > 0;
            }
            }
            return false;
        },
        [&] {
            shownAtLoss = h.Position();
            pulledNs = shown.NowNs();
            h.Sim().Faults().Unplug();
        });
    if (activity != Activity::Idle)
        h.PressJog(IDC_BUTTON_PLUS);
    if (activity == Activity::StepAwaited)
        h.ReleaseJog(IDC_BUTTON_PLUS);

    QTRY_VERIFY_WITH_TIMEOUT(pull.Acted(), kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(h.Status(), status, kPatienceMs);
    qInfo("shown %lld ms after the far end was closed", shown.ShownAfterMs(pulledNs));
    const QString tip = shown.Tip();
    QTRY_VERIFY_WITH_TIMEOUT(h.Sim().IsUnplugged(), kPatienceMs);
    const QString sentAtLoss = h.Sent();
    QCOMPARE(console.Comm().GetLineState(), CommLineState::Lost);
    QVERIFY(!console.Comm().GetPortOpen());

    const QString lost = QStringLiteral("Port 1: %1: line lost (").arg(device);
    if (activity == Activity::Idle) {
        QCOMPARE(tip, lost + kHungUp + QLatin1Char(')') + kWaiting);
    } else {
        // An exchange of the console (a refresh tick, the wait's poll) may be the first to meet
        // the closed line, in a read or a write.
        QVERIFY2(tip.startsWith(lost) && tip.endsWith(kWaiting), qPrintable(tip));
    }

    // The guardian has nothing left to guard: it was told to leave and has ended.
    QVERIFY(!console.Comm().Guardian().IsRunning());
    QTRY_VERIFY_WITH_TIMEOUT(::kill(guardian, 0) != 0 && errno == ESRCH, kPatienceMs);

    switch (activity) {
    case Activity::Idle:
        QCOMPARE(h.Position(), shownAtLoss);
        QCOMPARE(NotAsTheRulesHaveThem(h), QList<int>());
        QVERIFY(!console.IsTimerRunning(console.TimerId()));
        QCOMPARE(sentAtLoss, QString());
        break;
    case Activity::JogHeld:
        // The refresh goes on while the button is held, and shows the same.
        QVERIFY(console.IsTimerRunning(console.TimerId()));
        QCOMPARE(NotAsTheRulesHaveThem(h), QList<int>());
        // The stop cannot reach the controller: the operator is sent to the machine.
        h.ReleaseJog(IDC_BUTTON_PLUS);
        QTRY_VERIFY_WITH_TIMEOUT(!console.IsTimerRunning(console.TimerId()), kPatienceMs);
        QCOMPARE(h.Status(), kStopNotConfirmed);
        // The last position read on the line stays, no longer current.
        QVERIFY(console.Position().position);
        QCOMPARE(h.Position(), QString::number(*console.Position().position));
        break;
    case Activity::StepAwaited:
        QTRY_VERIFY_WITH_TIMEOUT(h.Enabled(IDC_BUTTON_PLUS), kPatienceMs);
        QVERIFY(!console.IsTimerRunning(console.TimerId()));
        QCOMPARE(h.Status(), kCommunicationError);
        QCOMPARE(h.Position(), shownAtLoss);
        QCOMPARE(NotAsTheRulesHaveThem(h), QList<int>());
        break;
    }
    QCOMPARE(h.Sent(), sentAtLoss);
    QCOMPARE(console.Comm().GetLineState(), CommLineState::Lost);
    const QString standing = h.PositionStanding();
    QVERIFY2(standing.startsWith(QStringLiteral("Not current since hh:mm:ss: the line was lost ("))
                 && standing.endsWith(QStringLiteral("). The last position read is shown.")),
             qPrintable(standing));
}

void TestLineLoss::deviceComesBackUnderItsName_data()
{
    QTest::addColumn<bool>("lostInAnExchange");
    QTest::addColumn<bool>("replacedAtOnce");

    QTest::newRow("lost while idle, link made again") << false << false;
    QTest::newRow("lost while idle, link replaced at one stroke") << false << true;
    QTest::newRow("lost in an exchange, link made again") << true << false;
}

// Port 1 is mapped to a symbolic link, as a /dev/serial/by-id/ name or a serial relay's link
// is, which leads to the controller's pseudo-terminal. The line is lost and the link goes with
// it; when the link leads to a fresh controller again, the port list says so within a second,
// and the console leaves the new line alone until the operator chooses the port, which opens it
// with a guardian of its own and refreshes the axis.
void TestLineLoss::deviceComesBackUnderItsName()
{
    QFETCH(bool, lostInAnExchange);
    QFETCH(bool, replacedAtOnce);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("korvo-remote"));
    SimEndpoint first(ConsoleHarness::FastLine());
    SimEndpoint second(ConsoleHarness::FastLine());
    QVERIFY(first.Start());
    QVERIFY(QFile::link(first.SlavePath(), link));
    second.SetPosition(0, 4321);

    ConsoleHarness h;
    h.UseGuardian(QStringLiteral(KORVO_GUARDIAN_PROGRAM));
    h.Ports().Map(1, link);
    QVERIFY(h.Start());
    const pid_t firstGuardian = h.Console().Comm().Guardian().Pid();
    QVERIFY(h.Console().Comm().Guardian().IsRunning());
    const QString opened = QStringLiteral("Port 1: %1 (from the command line)").arg(link);
    QCOMPARE(PortTip(h), opened);
    QCOMPARE(QString::fromLatin1(first.Trace().HostBytes()), QStringLiteral("X\r%X\r?X\r"));

    // The link goes with the line, as udev's and a relay's links do, unless it is left to be
    // replaced.
    const TipWhenShown shown(h, kTransmissionError);
    if (lostInAnExchange) {
        first.Faults().UnplugAfter(1);
        h.Choose(IDC_COMBO_AXIS, 0);
    } else {
        first.Faults().Unplug();
    }
    if (!replacedAtOnce)
        QVERIFY(QFile::remove(link));
    QTRY_COMPARE_WITH_TIMEOUT(h.Status(), kTransmissionError, kPatienceMs);
    QVERIFY2(shown.Tip().startsWith(QStringLiteral("Port 1: %1: line lost (").arg(link)), qPrintable(shown.Tip()));
    QVERIFY2(shown.Tip().endsWith(kWaiting), qPrintable(shown.Tip()));

    // The relay comes back with a new pseudo-terminal behind the same name.
    QVERIFY(second.Start());
    QElapsedTimer sinceBack;
    sinceBack.start();
    QVERIFY(replacedAtOnce ? ReplaceLink(second.SlavePath(), link) : QFile::link(second.SlavePath(), link));
    QTRY_VERIFY_WITH_TIMEOUT(PortTip(h).contains(QStringLiteral(" is back")), kReturnToldWithinMs);
    qInfo("the return told %lld ms after the link came back", qint64(sinceBack.elapsed()));
    const QString back = QStringLiteral("Port 1: %1 is back; choose port 1 again to open it").arg(link);
    QCOMPARE(PortTip(h), back);
    // The relay drops once more before the operator chooses the port, and is back again: the
    // port list follows.
    QVERIFY(QFile::remove(link));
    QTRY_COMPARE_WITH_TIMEOUT(PortTip(h), shown.Tip(), kReturnToldWithinMs);
    QVERIFY(QFile::link(second.SlavePath(), link));
    QTRY_COMPARE_WITH_TIMEOUT(PortTip(h), back, kReturnToldWithinMs);
    QCOMPARE(h.Status(), kTransmissionError);
    QVERIFY(!h.Console().Comm().GetPortOpen());
    QVERIFY(!h.Console().Comm().Guardian().IsRunning());
    QCOMPARE(second.Trace().HostBytes(), QByteArray());

    h.Choose(IDC_COMBO_COMMPORT, 0);
    QVERIFY(h.Console().Comm().GetPortOpen());
    QVERIFY(h.Console().IsLinkOk());
    QCOMPARE(QString::fromLatin1(second.Trace().HostBytes()), QStringLiteral("X\r%X\r?X\r"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QStringLiteral("4321"));
    QCOMPARE(PortTip(h), opened);
    QCOMPARE(NotAsTheRulesHaveThem(h), QList<int>());
    // The line taken up again has a guardian of its own.
    QVERIFY(h.Console().Comm().Guardian().IsRunning());
    QVERIFY(h.Console().Comm().Guardian().Pid() != firstGuardian);
}

QTEST_MAIN(TestLineLoss)
#include "tst_lineloss.moc"
