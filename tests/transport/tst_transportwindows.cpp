// The transport's time windows on a whole-second clock whose seconds last 300 ms, restarted right
// before each exchange so that its phase is known. A command gives up at the first wait that
// finds the clock at its start reading + 3: between 2 and 3 seconds after it began, depending on
// where in a second it began, for all its characters together. A reply gives up once the clock
// reads its start + 2: between 1 and 2 seconds. Every acknowledgement and reply lands at least
// 100 ms away from the end of its window.

#include "tests/console/ConsoleHarness.h"
#include "tests/transport/TransportFixture.h"

#include "resources/resource.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

constexpr int kPatience = 10000;
constexpr std::chrono::milliseconds kSecond{300};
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

    // Begun right on a tick, the window lasts the full 3 seconds (900 ms).
    QTest::newRow("3 s window, acknowledgement at 2.67 s") << 300 << 800 << "X" << 1 << "X\r";
    QTest::newRow("3 s window, acknowledgement at 3.33 s") << 300 << 1000 << "X" << 0 << "X";
    // Begun half a second before a tick, it lasts 2.5 seconds (750 ms).
    QTest::newRow("2.5 s window, acknowledgement at 2.17 s") << 150 << 650 << "X" << 1 << "X\r";
    QTest::newRow("2.5 s window, acknowledgement at 2.83 s") << 150 << 850 << "X" << 0 << "X";
    // Each character is acknowledged 0.83 s after it went, well inside a window of its own, but
    // the fourth acknowledgement lands at 3.33 s of the one window of the command.
    QTest::newRow("long command, late on its fourth character") << 300 << 250 << "XS9999999" << 0 << "XS99";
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
    QTRY_COMPARE_WITH_TIMEOUT(h.Sim().Trace().ControllerBytes(), QByteArray(">\r").repeated(characters),
                              kPatience);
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

    // Begun right on a tick, the window lasts the full 2 seconds (600 ms).
    QTest::newRow("2 s window, reply at 1.67 s") << 300 << 500 << 1;
    QTest::newRow("2 s window, reply at 2.33 s") << 300 << 700 << 0;
    // Begun half a second before a tick, it lasts 1.5 seconds (450 ms).
    QTest::newRow("1.5 s window, reply at 1.17 s") << 150 << 350 << 1;
    QTest::newRow("1.5 s window, reply at 1.83 s") << 150 << 550 << 0;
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
