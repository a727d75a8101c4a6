// The transport's time windows on a whole-second clock whose seconds last 300 ms, restarted right
// before each exchange so that its phase is known. A command gives up at the first wait that
// finds the clock a second past its window from the start reading (2 s: at start + 3), between
// 2 and 3 seconds after it began, depending on where in a second it began, for all its characters
// together. A reply gives up once the clock reads its window past the start (2 s: start + 2),
// between 1 and 2 seconds. Every acknowledgement and reply lands a margin away from the end of
// its window.

#include "tests/console/ConsoleHarness.h"
#include "tests/transport/TransportFixture.h"

#include "plain/LineProtocol.h"
#include "resources/resource.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

constexpr int kPatience = 10000;
constexpr std::chrono::milliseconds kSecond{300};
constexpr std::chrono::milliseconds kMargin{100};
// The clock's readings a command's window and a reply's run until, past the start reading.
constexpr std::chrono::seconds kCommandReadings = KorvoLine::kCommandWindow + 1s;
constexpr std::chrono::seconds kReplyReadings = KorvoLine::kReplyWindow;

// How long a window lasts that begins untilTick before the clock's next tick and ends when the
// clock reads so many seconds past its start.
std::chrono::milliseconds WindowLength(std::chrono::seconds readings, std::chrono::milliseconds untilTick)
{
    return untilTick + (readings.count() - 1) * kSecond;
}

// A length as seconds of the clock, for the rows' names: "2.67".
QByteArray InSeconds(std::chrono::milliseconds length)
{
    return QByteArray::number(double(length.count()) / double(kSecond.count()), 'g', 3);
}
const QString kRefresh = QStringLiteral("X\r%X\r?X\r");

} // namespace

class TestTransportWindows : public QObject
{
    Q_OBJECT

private slots:
    void commandWindow_data();
    void commandWindow();
    void replyWindow_data();
    void replyWindow();
};

void TestTransportWindows::commandWindow_data()
{
    QTest::addColumn<int>("untilTickMs");
    QTest::addColumn<int>("ackDelayMs");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("sent");

    // Begun right on a tick, the window lasts its full length (3 seconds, 900 ms); begun half a
    // second before a tick, half a second less.
    for (const std::chrono::milliseconds untilTick : {kSecond, kSecond / 2}) {
        const std::chrono::milliseconds length = WindowLength(kCommandReadings, untilTick);
        const std::chrono::milliseconds inTime = length - kMargin;
        const std::chrono::milliseconds late = length + kMargin;
        QTest::addRow("%s s window, acknowledgement at %s s", InSeconds(length).constData(),
                      InSeconds(inTime).constData())
            << int(untilTick.count()) << int(inTime.count()) << "X" << 1 << "X\r";
        QTest::addRow("%s s window, acknowledgement at %s s", InSeconds(length).constData(),
                      InSeconds(late).constData())
            << int(untilTick.count()) << int(late.count()) << "X" << 0 << "X";
    }
    // Each character is acknowledged well inside a window of its own, but the fourth
    // acknowledgement lands a margin after the one window of the command.
    const std::chrono::milliseconds perCharacter = (WindowLength(kCommandReadings, kSecond) + kMargin) / 4;
    QTest::newRow("long command, late on its fourth character")
        << int(kSecond.count()) << int(perCharacter.count()) << "XS9999999" << 0 << "XS99";
}

void TestTransportWindows::commandWindow()
{
    QFETCH(int, untilTickMs);
    QFETCH(int, ackDelayMs);
    QFETCH(QString, command);
    QFETCH(int, result);
    QFETCH(QString, sent);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    h.Sim().Faults().SetAckDelay(std::chrono::milliseconds(ackDelayMs));
    ScaledSecondClock clock(kSecond);
    console.UseClock(&clock);

    clock.Restart(std::chrono::milliseconds(untilTickMs));
    QCOMPARE(TransportProbe::SendCommand(console, command), result);
    QVERIFY(TransportProbe::LinkOk(console));

    // The late acknowledgement still comes; then the line is quiet and shows what was sent.
    const int characters = int(sent.size()) - (result ? 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sim().Trace().ControllerBytes(), QByteArray(">\r").repeated(characters), kPatience);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sent(), sent, kPatience);

    console.UseClock(nullptr);
    h.Sim().Faults().ClearAll();
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QCOMPARE(h.Sent(), sent + kRefresh);
    QCOMPARE(h.Status(), ShownText::kStopped);
}

void TestTransportWindows::replyWindow_data()
{
    QTest::addColumn<int>("untilTickMs");
    QTest::addColumn<int>("replyDelayMs");
    QTest::addColumn<int>("result");

    // Begun right on a tick, the window lasts its full length (2 seconds, 600 ms); begun half a
    // second before a tick, half a second less.
    for (const std::chrono::milliseconds untilTick : {kSecond, kSecond / 2}) {
        const std::chrono::milliseconds length = WindowLength(kReplyReadings, untilTick);
        const std::chrono::milliseconds inTime = length - kMargin;
        const std::chrono::milliseconds late = length + kMargin;
        QTest::addRow("%s s window, reply at %s s", InSeconds(length).constData(), InSeconds(inTime).constData())
            << int(untilTick.count()) << int(inTime.count()) << 1;
        QTest::addRow("%s s window, reply at %s s", InSeconds(length).constData(), InSeconds(late).constData())
            << int(untilTick.count()) << int(late.count()) << 0;
    }
}

void TestTransportWindows::replyWindow()
{
    QFETCH(int, untilTickMs);
    QFETCH(int, replyDelayMs);
    QFETCH(int, result);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    h.Sim().Faults().SetReplyDelay(std::chrono::milliseconds(replyDelayMs));
    ScaledSecondClock clock(kSecond);
    console.UseClock(&clock);

    clock.Restart();
    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("%X")), 1);
    QByteArray reply;
    clock.Restart(std::chrono::milliseconds(untilTickMs));
    QCOMPARE(TransportProbe::ReceiveReply(console, reply), result);
    QCOMPARE(reply, result ? QByteArray("\x00\r", 2) : QByteArray());
    QCOMPARE(TransportProbe::LinkOk(console), result == 1);

    QTRY_COMPARE_WITH_TIMEOUT(h.Sim().Trace().ControllerBytes(), QByteArray(">\r>\r\x00\r", 6), kPatience);
    console.UseClock(nullptr);
    h.Sim().Faults().ClearAll();
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QCOMPARE(h.Sent(), QStringLiteral("%X\r") + kRefresh);
    QCOMPARE(h.Status(), ShownText::kStopped);
}

QTEST_MAIN(TestTransportWindows)
#include "tst_transportwindows.moc"
