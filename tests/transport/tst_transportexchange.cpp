// The acknowledged transport on a real pseudo-terminal to the simulated controller: the framing
// of commands and replies byte for byte, acknowledgements that come apart or with company, bytes
// left over from an earlier exchange, the link flag, and a line pulled out mid-command.

#include "tests/console/ConsoleHarness.h"
#include "tests/transport/TransportFixture.h"

#include "resources/resource.h"

#include <QSet>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

constexpr int kPatience = 10000;

// What the console's port choice sends: the axis refresh.
const QString kRefresh = QStringLiteral("X\r%X\r?X\r");

// The dialogue of a command whose every character the controller acknowledged at once.
QString Acknowledged(const QString& command)
{
    QString text;
    for (const QChar c : command)
        text += c + QStringLiteral("{>\\r}");
    return text + QStringLiteral("\\r");
}

QByteArray Acks(int count)
{
    return QByteArray(">\r").repeated(count);
}

} // namespace

class TestTransportExchange : public QObject
{
    Q_OBJECT

private slots:
    void emptyCommandWritesOnlyCr();
    void commandIsLockStep_data();
    void commandIsLockStep();
    void strayBytesWithAcknowledgementAreDropped();
    void bytesLeftFromEarlierExchange_data();
    void bytesLeftFromEarlierExchange();
    void wrongAcknowledgement_data();
    void wrongAcknowledgement();
    void missingAcknowledgementLeavesLinkUp_data();
    void missingAcknowledgementLeavesLinkUp();
    void replySplitOverReads_data();
    void replySplitOverReads();
    void replyWithBytesBehindItsCr_data();
    void replyWithBytesBehindItsCr();
    void carriageReturnAloneIsAReply();
    void missedReplyTakesLinkDown_data();
    void missedReplyTakesLinkDown();
    void unplugMidCommand_data();
    void unplugMidCommand();
};

void TestTransportExchange::emptyCommandWritesOnlyCr()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    h.ClearLine();

    QCOMPARE(TransportProbe::SendCommand(console, QString()), 1);
    QTRY_COMPARE_WITH_TIMEOUT(LineText(h.Sim().Trace()), QStringLiteral("\\r"), kPatience);
    QVERIFY(TransportProbe::LinkOk(console));

    // Nothing answers the lone CR: the next query reads its own reply.
    QCOMPARE(TransportProbe::QueryStatus(console), 0);
    QCOMPARE(LineText(h.Sim().Trace()), QStringLiteral(R"(\r%{>\r}X{>\r}\r{\x00\r})"));
}

void TestTransportExchange::commandIsLockStep_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("splitAckMs");
    QTest::newRow("one character") << "X" << 0;
    QTest::newRow("set position") << "XS250" << 0;
    QTest::newRow("speed profile") << "YL100R200F2000" << 0;
    QTest::newRow("one character, acknowledgement byte by byte") << "X" << 100;
    QTest::newRow("set position, acknowledgements byte by byte") << "XS250" << 100;
}

// Each character waits for both acknowledgement bytes before the next one goes; a lone 0x3E is
// not enough. Were it taken for a whole acknowledgement, the next character would sit between
// the two bytes in the dialogue.
void TestTransportExchange::commandIsLockStep()
{
    QFETCH(QString, command);
    QFETCH(int, splitAckMs);

    ConsoleHarness h;
    QVERIFY(h.Start());
    h.ClearLine();
    h.Sim().Faults().SetSplitAck(std::chrono::milliseconds(splitAckMs));

    QCOMPARE(TransportProbe::SendCommand(h.Console(), command), 1);
    QTRY_COMPARE_WITH_TIMEOUT(LineText(h.Sim().Trace()), Acknowledged(command), kPatience);
    QVERIFY(TransportProbe::LinkOk(h.Console()));

    if (splitAckMs > 0) {
        // The fault really held the bytes apart: each CR of an acknowledgement left later than
        // its 0x3E, so the console saw the 0x3E alone first.
        int separate = 0;
        const QVector<TraceEntry> entries = h.Sim().Trace().Entries();
        for (int i = 1; i < entries.size(); ++i) {
            if (entries[i].direction == TraceDirection::ControllerToHost && entries[i].byte == '\r'
                && entries[i].timeNs > entries[i - 1].timeNs)
                ++separate;
        }
        QCOMPARE(separate, command.size());
    }
}

void TestTransportExchange::strayBytesWithAcknowledgementAreDropped()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    h.Sim().Faults().SetAckStray("ZZ");

    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("XS5")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(LineText(h.Sim().Trace()), QStringLiteral(R"(X{>\rZZ}S{>\rZZ}5{>\rZZ}\r)"), kPatience);
    QCOMPARE(h.Sim().Position(0), 5);

    // The strays went with their acknowledgements: nothing is left for the next exchange.
    h.Sim().Faults().ClearAll();
    QCOMPARE(TransportProbe::Comm(console).GetInBufferCount(), short(0));
    QCOMPARE(TransportProbe::ReadPosition(console), 5);
    QCOMPARE(TransportProbe::StatusText(console), ShownText::kStopped);
}

void TestTransportExchange::bytesLeftFromEarlierExchange_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("sent");
    QTest::newRow("garbage") << QByteArray("AB") << 0 << "X";
    QTest::newRow("a lone 0x3E, joined by the real acknowledgement") << QByteArray(">") << 0 << "X";
    QTest::newRow("the two bytes the wrong way round") << QByteArray("\r>") << 0 << "X";
    QTest::newRow("an acknowledgement") << QByteArray(">\r") << 1 << "XS5\r";
    QTest::newRow("an acknowledgement and more") << QByteArray(">\rAB") << 1 << "XS5\r";
}

// Nothing empties the receive buffer between commands: what waits there is read by the first
// character's wait as the start of its acknowledgement. The rest of a failed command and its CR
// stay unsent.
void TestTransportExchange::bytesLeftFromEarlierExchange()
{
    QFETCH(QByteArray, stray);
    QFETCH(int, result);
    QFETCH(QString, sent);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    h.Sim().Faults().InjectStray(stray);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sim().Trace().ControllerBytes(), stray, kPatience);

    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("XS5")), result);
    QVERIFY(TransportProbe::LinkOk(console));
    const int characters = int(sent.size()) - (result ? 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sim().Trace().ControllerBytes(), stray + Acks(characters), kPatience);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sent(), sent, kPatience);

    // A port choice empties the buffer; the line is as good as new.
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QCOMPARE(h.Sent(), sent + kRefresh);
    QCOMPARE(h.Status(), ShownText::kStopped);
}

void TestTransportExchange::wrongAcknowledgement_data()
{
    QTest::addColumn<QByteArray>("ack");
    QTest::addColumn<int>("wrongAt");
    QTest::newRow("first character, '?' CR") << QByteArray("?\r") << 0;
    QTest::newRow("first character, two 0x3E") << QByteArray(">>") << 0;
    QTest::newRow("first character, CR then 0x3E") << QByteArray("\r>") << 0;
    QTest::newRow("first character, two zero bytes") << QByteArray(2, '\0') << 0;
    QTest::newRow("first character, 0x3E CR with the top bit") << QByteArray("\xBE\x8D") << 0;
    QTest::newRow("third character") << QByteArray("?\r") << 2;
    QTest::newRow("last character") << QByteArray("?\r") << 3;
}

// The controller's own acknowledgements are held back and the script answers in their place,
// wrongly at one character: the command fails there, the characters behind it and the CR are
// not sent, and the link flag stays up, so the next command goes out, behind the axis selection
// that cleans the line of the characters the controller took.
void TestTransportExchange::wrongAcknowledgement()
{
    QFETCH(QByteArray, ack);
    QFETCH(int, wrongAt);
    const QString command = QStringLiteral("XS12");

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    h.Sim().Faults().SetSilent(true);
    LineScript script(h.Sim());
    for (int i = 0; i < wrongAt; ++i)
        script.After(i + 1, ">\r");
    script.After(wrongAt + 1, ack);
    script.Start();

    QCOMPARE(TransportProbe::SendCommand(console, command), 0);
    QVERIFY(TransportProbe::LinkOk(console));
    QTRY_COMPARE_WITH_TIMEOUT(script.StepsDone(), wrongAt + 1, kPatience);
    QCOMPARE(h.Sent(), command.left(wrongAt + 1));

    h.Sim().Faults().ClearAll();
    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("Y")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sent(), command.left(wrongAt + 1) + QStringLiteral("X\rY\r"), kPatience);
    QCOMPARE(h.Sim().Trace().ControllerBytes(), Acks(wrongAt) + ack + Acks(2));
}

void TestTransportExchange::missingAcknowledgementLeavesLinkUp_data()
{
    QTest::addColumn<bool>("half");
    QTest::addColumn<int>("nextResult");
    QTest::addColumn<QString>("sent");
    // The next command follows the axis selection that cleans the line; the lone 0x3E that would
    // have spoilt its acknowledgement is let pass first.
    QTest::newRow("no acknowledgement") << false << 1 << "XX\rY\r";
    QTest::newRow("only 0x3E of it") << true << 1 << "XX\rY\r";
}

void TestTransportExchange::missingAcknowledgementLeavesLinkUp()
{
    QFETCH(bool, half);
    QFETCH(int, nextResult);
    QFETCH(QString, sent);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    if (half)
        h.Sim().Faults().SetWrongAck(">");
    else
        h.Sim().Faults().SetSilent(true);

    // Seconds of 100 ms keep the wait short; the window itself is tested with its own clock.
    ScaledSecondClock clock(100ms);
    console.UseClock(&clock);
    clock.Restart();
    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("XS5")), 0);
    QCOMPARE(h.Sent(), QStringLiteral("X"));
    QVERIFY(TransportProbe::LinkOk(console));

    console.UseClock(nullptr);
    h.Sim().Faults().ClearAll();
    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("Y")), nextResult);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sent(), sent, kPatience);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sim().Trace().ControllerBytes(), QByteArray(half ? ">" : "") + Acks(2), kPatience);
    QVERIFY(TransportProbe::LinkOk(console));
}

void TestTransportExchange::replySplitOverReads_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("position, nine bytes") << "?X" << QByteArray("-1234567\r");
    QTest::newRow("status, two bytes") << "%X" << QByteArray("\x00\r", 2);
}

void TestTransportExchange::replySplitOverReads()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, reply);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Sim().SetPosition(0, -1234567);
    h.ClearLine();
    h.Sim().Faults().SetSplitReply(60ms);

    QCOMPARE(TransportProbe::SendCommand(console, query), 1);
    QByteArray received;
    QCOMPARE(TransportProbe::ReceiveReply(console, received), 1);
    QCOMPARE(received, reply);
    QVERIFY(TransportProbe::LinkOk(console));
    QCOMPARE(h.Sim().Trace().ControllerBytes(), Acks(2) + reply);

    // The reply left the controller in more than one write, so it reached the console in more
    // than one read.
    QSet<qint64> writes;
    const QVector<TraceEntry> entries = h.Sim().Trace().Entries();
    for (int i = int(entries.size()) - int(reply.size()); i < entries.size(); ++i)
        writes.insert(entries[i].timeNs);
    QVERIFY2(writes.size() > 1, "the reply went out in one piece");
}

void TestTransportExchange::replyWithBytesBehindItsCr_data()
{
    QTest::addColumn<QByteArray>("later");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("nothing follows") << QByteArray() << 0 << QByteArray("12\rAB");
    QTest::newRow("a later read ends with CR") << QByteArray("C\r") << 1 << QByteArray("12\rABC\r");
}

// A CR inside a read does not end the reply; only a read that ends with CR does, or the window.
void TestTransportExchange::replyWithBytesBehindItsCr()
{
    QFETCH(QByteArray, later);
    QFETCH(int, result);
    QFETCH(QByteArray, reply);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    h.Sim().Faults().SetNoReply(true);
    ScaledSecondClock clock(400ms);
    console.UseClock(&clock);

    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("?X")), 1);
    // One write, so one read: the CR has bytes behind it in the same read.
    h.Sim().Faults().InjectStray("12\rAB");
    LineScript script(h.Sim());
    if (!later.isEmpty()) {
        script.After(3, later, 150ms);
        script.Start();
    }
    QByteArray received;
    clock.Restart();
    QCOMPARE(TransportProbe::ReceiveReply(console, received), result);
    QCOMPARE(received, reply);
    QCOMPARE(TransportProbe::LinkOk(console), result == 1);
    QCOMPARE(h.Sim().Trace().ControllerBytes(), Acks(2) + reply);
}

void TestTransportExchange::carriageReturnAloneIsAReply()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    h.Sim().Faults().SetNoReply(true);

    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("%X")), 1);
    h.Sim().Faults().InjectStray("\r");
    QByteArray received;
    QCOMPARE(TransportProbe::ReceiveReply(console, received), 1);
    QCOMPARE(received, QByteArray("\r"));
    QVERIFY(TransportProbe::LinkOk(console));

    // Decoded like any status byte: 0x0D has the CCW limit bit.
    h.ClearLine();
    LineScript script(h.Sim());
    script.After(3, "\r");
    script.Start();
    QCOMPARE(TransportProbe::QueryStatus(console), 3);
    QCOMPARE(TransportProbe::StatusText(console), ShownText::kCcwLimit);
    QCOMPARE(LineText(h.Sim().Trace()), QStringLiteral(R"(%{>\r}X{>\r}\r{\r})"));
}

void TestTransportExchange::missedReplyTakesLinkDown_data()
{
    QTest::addColumn<bool>("position");
    QTest::newRow("status query") << false;
    QTest::newRow("position read") << true;
}

// Once a reply is missed, every command fails without writing a byte until a port opens again.
// The port choice at the end is the proof: its bytes follow the missed query's directly.
void TestTransportExchange::missedReplyTakesLinkDown()
{
    QFETCH(bool, position);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    h.Sim().Faults().SetNoReply(true);
    ScaledSecondClock clock(200ms);
    console.UseClock(&clock);

    clock.Restart();
    if (position)
        QCOMPARE(TransportProbe::ReadPosition(console), 0);
    else
        QCOMPARE(TransportProbe::QueryStatus(console), -1);
    QCOMPARE(TransportProbe::StatusText(console), ShownText::kReceivingError);
    QVERIFY(!TransportProbe::LinkOk(console));
    console.UseClock(nullptr);
    h.Sim().Faults().ClearAll();

    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("X")), 0);
    QCOMPARE(TransportProbe::SendCommand(console, QString()), 0);
    TransportProbe::SetStatusText(console, QString());
    QCOMPARE(TransportProbe::QueryStatus(console), -1);
    QCOMPARE(TransportProbe::StatusText(console), ShownText::kTransmissionError);
    TransportProbe::SetStatusText(console, QString());
    QCOMPARE(TransportProbe::ReadPosition(console), 0);
    QCOMPARE(TransportProbe::StatusText(console), ShownText::kTransmissionError);
    TransportProbe::SetPosition(console, 77);
    QVERIFY(!TransportProbe::LinkOk(console));

    const QString query = position ? QStringLiteral("?X\r") : QStringLiteral("%X\r");
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QVERIFY(TransportProbe::LinkOk(console));
    QCOMPARE(h.Sent(), query + kRefresh);
    QCOMPARE(h.Status(), ShownText::kStopped);
    QCOMPARE(h.Sim().Position(0), 0);
}

void TestTransportExchange::unplugMidCommand_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("unplugAfter");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("linkOk");
    QTest::newRow("status query, awaiting an acknowledgement")
        << "status" << 1 << -1 << ShownText::kTransmissionError << "%" << true;
    QTest::newRow("status query, awaiting the reply")
        << "status" << 3 << -1 << ShownText::kReceivingError << "%X\r" << false;
    QTest::newRow("position read, awaiting the reply")
        << "position" << 3 << 0 << ShownText::kReceivingError << "?X\r" << false;
    QTest::newRow("set-position command, awaiting an acknowledgement")
        << "XS1234" << 3 << 0 << QString() << "XS1" << true;
}

// The clock stands still, so no window can end the exchange: it ends because the line is gone.
// The console goes on working without a line, and a port choice on a new line brings it back.
void TestTransportExchange::unplugMidCommand()
{
    QFETCH(QString, operation);
    QFETCH(int, unplugAfter);
    QFETCH(int, result);
    QFETCH(QString, text);
    QFETCH(QString, sent);
    QFETCH(bool, linkOk);

    SimEndpoint newLine(ConsoleHarness::FastLine());
    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    TransportProbe::SetStatusText(console, QString());
    StoppedClock clock(20s);
    console.UseClock(&clock);
    h.Sim().Faults().UnplugAfter(unplugAfter);

    int outcome = 0;
    if (operation == QLatin1String("status"))
        outcome = TransportProbe::QueryStatus(console);
    else if (operation == QLatin1String("position"))
        outcome = TransportProbe::ReadPosition(console);
    else
        outcome = TransportProbe::SendCommand(console, operation);
    QVERIFY2(!clock.GaveUp(), "the exchange waited on the window instead of noticing the lost line");
    QCOMPARE(outcome, result);
    QCOMPARE(TransportProbe::StatusText(console), text);
    QCOMPARE(TransportProbe::LinkOk(console), linkOk);
    QVERIFY(h.Sim().IsUnplugged());
    QCOMPARE(h.Sent(), sent);
    QCOMPARE(console.Comm().GetLineState(), CommLineState::Lost);
    QVERIFY(h.Control(IDC_COMBO_COMMPORT)->toolTip().contains(QStringLiteral("line lost")));

    // Without a line every exchange fails at once, and the window stays as it was.
    QCOMPARE(TransportProbe::QueryStatus(console), -1);
    QCOMPARE(TransportProbe::StatusText(console), ShownText::kTransmissionError);
    QCOMPARE(TransportProbe::ReadPosition(console), 0);
    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("XS5")), 0);
    QVERIFY(!clock.GaveUp());
    QVERIFY(h.Enabled(IDC_BUTTON_STOP));
    QVERIFY(h.Enabled(IDC_COMBO_COMMPORT));
    QCOMPARE(h.Sent(), sent);

    console.UseClock(nullptr);
    QVERIFY(newLine.Start());
    PortMap ports;
    ports.Map(1, newLine.SlavePath());
    console.UsePortMap(ports);
    h.Choose(IDC_COMBO_COMMPORT, 0);
    QVERIFY(console.Comm().GetPortOpen());
    QVERIFY(TransportProbe::LinkOk(console));
    QCOMPARE(QString::fromLatin1(newLine.Trace().HostBytes()), kRefresh);
    QCOMPARE(h.Status(), ShownText::kStopped);
    QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("XS5")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(newLine.Position(0), 5, kPatience);
}

QTEST_MAIN(TestTransportExchange)
#include "tst_transportexchange.moc"
