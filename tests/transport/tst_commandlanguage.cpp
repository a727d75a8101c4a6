// The controller's command language through the console's operations, on the line to the
// simulated controller: the axis letter, the status query and its decoding, the position read,
// the setting of the position counter, their status texts and when they refresh the window.

#include "tests/console/ConsoleHarness.h"
#include "tests/transport/TransportFixture.h"

#include "resources/axes.h"
#include "resources/resource.h"

#include <QComboBox>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Milliseconds for the polling checks, which pass as soon as their condition holds; only a failing
// test uses the full time.
constexpr int kPatience = 10000;

// Shown in the status field, where no operation of the console puts it: once it is gone, the
// controls were refreshed.
const QString kPlanted = QStringLiteral("planted");
// Typed into the initial speed field and not read back: a refresh writes the field's 100 over it.
const QString kTyped = QStringLiteral("123");

// Plants both marks a refresh would overwrite. Call it after any setup that may itself refresh the
// window, and directly before the operation under test.
void PlantRefreshMarks(ConsoleHarness& h)
{
    h.Console().SetDlgItemText(IDC_EDIT_STATUS, kPlanted);
    h.Type(IDC_EDIT_INITIAL_SPEED, kTyped);
}

} // namespace

// Each test starts its own ConsoleHarness for every data row, so faults, counters and the chosen
// axis do not carry over. The tests compare what the operation returns with what went over the
// line and what the window shows.
class TestCommandLanguage : public QObject
{
    Q_OBJECT

private slots:
    void axisLetter_data();
    void axisLetter();
    void statusOfTheSimulatedAxis_data();
    void statusOfTheSimulatedAxis();
    void statusByteFromTheLine_data();
    void statusByteFromTheLine();
    void positionFromTheLine_data();
    void positionFromTheLine();
    void failureTextsAndRefresh_data();
    void failureTextsAndRefresh();
    void setPositionFormats_data();
    void setPositionFormats();
};

void TestCommandLanguage::axisLetter_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("letter");
    QTest::newRow("first entry") << 0 << "AXIS 1(X)"
                                 << "X";
    QTest::newRow("second entry") << 1 << "AXIS 2(Y)"
                                  << "Y";
}

void TestCommandLanguage::axisLetter()
{
    QFETCH(int, index);
    QFETCH(QString, entry);
    QFETCH(QString, letter);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    auto* axes = qobject_cast<QComboBox*>(h.Control(IDC_COMBO_AXIS));
    QVERIFY(axes);
    QCOMPARE(axes->count(), KorvoAxes::kCount);
    QCOMPARE(axes->itemText(index), entry);

    h.ClearLine();
    h.Choose(IDC_COMBO_AXIS, index);
    QCOMPARE(h.Text(IDC_COMBO_AXIS), entry);
    QCOMPARE(TransportProbe::AxisLetter(console), letter);
    // Choosing an axis sends three commands by itself. In the pattern "%%1" the first percent sign
    // stays and "%1" is replaced, so for X the text is "X\r%X\r?X\r".
    QCOMPARE(h.Sent(), QStringLiteral("%1\r%%1\r?%1\r").arg(letter));

    // The letter is taken from the list for every command.
    h.ClearLine();
    QCOMPARE(TransportProbe::QueryStatus(console), 0);
    TransportProbe::SetPosition(console, 3);
    // SetPosition reads no reply, so the simulator may still be taking in the command when it
    // returns; both checks therefore poll. For Y the line reads "%Y\rYS3\r".
    QTRY_COMPARE_WITH_TIMEOUT(h.Sent(), QStringLiteral("%%1\r%1S3\r").arg(letter), kPatience);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sim().Position(index), 3, kPatience);
}

void TestCommandLanguage::statusOfTheSimulatedAxis_data()
{
    // The streamed values must have exactly the type of their column, which is why the positions
    // are wrapped in qint64.
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("standingAt");
    QTest::addColumn<bool>("moving");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("standing") << true << qint64(0) << false << 0 << ShownText::kStopped;
    QTest::newRow("moving") << true << qint64(0) << true << 1 << ShownText::kMoving;
    QTest::newRow("on the CW limit") << true << qint64(1'000'000) << false << 2 << ShownText::kCwLimit;
    QTest::newRow("on the CCW limit") << true << qint64(-1'000'000) << false << 3 << ShownText::kCcwLimit;
    QTest::newRow("on the origin sensor") << true << qint64(-5'000) << false << 4 << ShownText::kOrigin;
    QTest::newRow("no drive behind the axis") << false << qint64(0) << false << 10 << ShownText::kAxisUnavailable;
}

// QueryStatus sets the status text and leaves the window alone.
void TestCommandLanguage::statusOfTheSimulatedAxis()
{
    QFETCH(bool, present);
    QFETCH(qint64, standingAt);
    QFETCH(bool, moving);
    QFETCH(int, code);
    QFETCH(QString, text);

    SimEndpointConfig config = ConsoleHarness::FastLine();
    // The axis is set up in the configuration, before the harness starts, so the console's opening
    // exchanges already meet it in this state.
    config.model.axis[0].present = present;
    config.model.axis[0].initialPosition = standingAt;
    ConsoleHarness h(config);
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    if (moving) {
        // A result of 1 means the command was sent. The wait that follows keeps the query from
        // overtaking the start of the move.
        QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("XP100000L100R200F2000UG")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(h.Sim().IsMoving(0), kPatience);
    }
    // Planted after the move has been started and its traffic is over, so that only QueryStatus
    // can disturb the marks, and ClearLine leaves only its bytes in the trace.
    PlantRefreshMarks(h);
    h.ClearLine();

    QCOMPARE(TransportProbe::QueryStatus(console), code);
    QCOMPARE(TransportProbe::StatusText(console), text);
    QCOMPARE(h.Sent(), QStringLiteral("%X\r"));
    // Two acknowledgements, for '%' and 'X', then the status byte and its CR. The host's closing
    // CR gets no acknowledgement.
    QCOMPARE(h.Sim().Trace().ControllerBytes(), QByteArray(">\r>\r") + char(h.Sim().StatusByte(0)) + '\r');
    QCOMPARE(h.Status(), kPlanted);
    QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), kTyped);

    if (moving)
        QCOMPARE(TransportProbe::SendCommand(console, QStringLiteral("E")), 1);
}

void TestCommandLanguage::statusByteFromTheLine_data()
{
    // The rows fix the order of the decoding: 0x80 first, then 0x10 and 0x08 together, then either
    // alone, then 0x40. So 0x58, which is 0x40 + 0x10 + 0x08, gives 10 and not 4, and 0x0D, which
    // contains 0x08, gives 3. In 0x27 none of these bits is set, which leaves 0.
    QTest::addColumn<int>("statusByte");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0x80 moving") << 0x80 << 1 << ShownText::kMoving;
    QTest::newRow("0x98 moving beats both limits") << 0x98 << 1 << ShownText::kMoving;
    QTest::newRow("0xFF every bit") << 0xFF << 1 << ShownText::kMoving;
    QTest::newRow("0x18 both limits") << 0x18 << 10 << ShownText::kAxisUnavailable;
    QTest::newRow("0x58 both limits beat the origin") << 0x58 << 10 << ShownText::kAxisUnavailable;
    QTest::newRow("0x10 CW limit") << 0x10 << 2 << ShownText::kCwLimit;
    QTest::newRow("0x50 CW limit beats the origin") << 0x50 << 2 << ShownText::kCwLimit;
    QTest::newRow("0x08 CCW limit") << 0x08 << 3 << ShownText::kCcwLimit;
    QTest::newRow("0x48 CCW limit beats the origin") << 0x48 << 3 << ShownText::kCcwLimit;
    QTest::newRow("0x0D the CR as status byte") << 0x0D << 3 << ShownText::kCcwLimit;
    QTest::newRow("0x40 origin") << 0x40 << 4 << ShownText::kOrigin;
    QTest::newRow("0x00 stopped") << 0x00 << 0 << ShownText::kStopped;
    QTest::newRow("0x27 bits not examined") << 0x27 << 0 << ShownText::kStopped;
}

// Status bytes the simulated axis never has, sent in place of its reply: every byte reaches the
// decoding as it was sent, the top bit included.
void TestCommandLanguage::statusByteFromTheLine()
{
    QFETCH(int, statusByte);
    QFETCH(int, code);
    QFETCH(QString, text);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    PlantRefreshMarks(h);
    h.ClearLine();
    // This suppresses the controller's reply but not its acknowledgements, which the expected line
    // below still contains.
    h.Sim().Faults().SetNoReply(true);
    // Built with an explicit length of 1, so that the status byte 0x00 is kept as a byte and not
    // taken for the end of a string.
    const QByteArray reply = QByteArray(1, char(statusByte)) + '\r';
    LineScript script(h.Sim());
    // The query is three host bytes, '%', 'X' and CR, so the scripted reply goes out only once the
    // command is complete.
    script.After(3, reply);
    script.Start();

    QCOMPARE(TransportProbe::QueryStatus(console), code);
    QCOMPARE(TransportProbe::StatusText(console), text);
    // In the raw string \r is a backslash and a letter, the same form LineText writes for a CR.
    // For status byte 0x80 the whole text is %{>\r}X{>\r}\r{\x80\r}.
    QCOMPARE(LineText(h.Sim().Trace()), QStringLiteral(R"(%{>\r}X{>\r}\r{)") + Escaped(reply) + u'}');
    QCOMPARE(h.Status(), kPlanted);
    QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), kTyped);
}

void TestCommandLanguage::positionFromTheLine_data()
{
    QTest::addColumn<qint64>("counter");
    QTest::addColumn<QByteArray>("reply"); // sent in place of the controller's reply, if not empty
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("failed");

    // With an empty reply the simulator answers from its own counter; otherwise the row's bytes
    // replace the answer.
    QTest::newRow("zero") << qint64(0) << QByteArray() << 0 << false;
    QTest::newRow("positive") << qint64(250) << QByteArray() << 250 << false;
    QTest::newRow("negative") << qint64(-120) << QByteArray() << -120 << false;
    QTest::newRow("largest the console sets") << qint64(9'999'999) << QByteArray() << 9'999'999 << false;
    QTest::newRow("largest int") << qint64(2'147'483'647) << QByteArray() << 2'147'483'647 << false;
    // The smallest int is written as a 64-bit literal and converted, because 2147483648 without
    // its sign does not fit an int.
    QTest::newRow("smallest int") << qint64(-2'147'483'648) << QByteArray() << int(-2'147'483'648LL) << false;
    // A count beyond 32 bits is taken for a garbled reply: 0 with the receiving error.
    QTest::newRow("one past the largest int") << qint64(2'147'483'648) << QByteArray() << 0 << true;
    // More digits than an int can hold must end in the receiving error and 0, not in a wrapped or
    // clamped number.
    QTest::newRow("eleven digits") << qint64(99'999'999'999) << QByteArray() << 0 << true;
    QTest::newRow("eleven digits, negative") << qint64(-99'999'999'999) << QByteArray() << 0 << true;
    // From here on the replies are irregular but accepted: leading blanks and a plus sign are
    // skipped, reading stops at the first character that is no digit, and a reply without digits
    // counts as 0. None of them raises the error that an overflow does.
    QTest::newRow("leading blanks") << qint64(0) << QByteArray("  56\r") << 56 << false;
    QTest::newRow("plus sign") << qint64(0) << QByteArray("+7\r") << 7 << false;
    QTest::newRow("digits then letters") << qint64(0) << QByteArray("12AB\r") << 12 << false;
    QTest::newRow("carriage return alone") << qint64(0) << QByteArray("\r") << 0 << false;
    QTest::newRow("letters only") << qint64(0) << QByteArray("AB\r") << 0 << false;
}

// ReadPosition returns the count and leaves the status text and the window alone, except when
// the reply is no position: then 0, the receiving error, and a refresh.
void TestCommandLanguage::positionFromTheLine()
{
    QFETCH(qint64, counter);
    QFETCH(QByteArray, reply);
    QFETCH(int, position);
    QFETCH(bool, failed);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    PlantRefreshMarks(h);
    h.ClearLine();
    LineScript script(h.Sim());
    if (reply.isEmpty()) {
        h.Sim().SetPosition(0, counter);
        // Fills in what the simulator is expected to send, such as "250\r" for 250, so that one
        // check of the controller's bytes serves both kinds of row.
        reply = QByteArray::number(counter) + '\r';
    } else {
        h.Sim().Faults().SetNoReply(true);
        // Three host bytes make up "?X\r"; the reply must not come before the CR.
        script.After(3, reply);
        script.Start();
    }

    QCOMPARE(TransportProbe::ReadPosition(console), position);
    QCOMPARE(h.Sent(), QStringLiteral("?X\r"));
    QCOMPARE(h.Sim().Trace().ControllerBytes(), QByteArray(">\r>\r") + reply);
    const QString text = failed ? ShownText::kReceivingError : ShownText::kStopped;
    QCOMPARE(TransportProbe::StatusText(console), text);
    // After a failure the field shows the new text because the window was refreshed; otherwise the
    // planted text is still there, although the console's own status text is "Stop".
    QCOMPARE(h.Status(), failed ? text : kPlanted);
    QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), failed ? QStringLiteral("100") : kTyped);
    // A reply that is no position is an error of that one read and must leave the link up.
    QVERIFY(TransportProbe::LinkOk(console));
}

void TestCommandLanguage::failureTextsAndRefresh_data()
{
    QTest::addColumn<bool>("position");
    QTest::addColumn<QString>("failure");
    // The two operations report failure differently: QueryStatus returns -1, while ReadPosition
    // returns 0, which is also a valid count. Only the status text tells a failed read from a
    // position of 0.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");

    const QString transmission = ShownText::kTransmissionError;
    const QString receiving = ShownText::kReceivingError;
    QTest::newRow("status query, answered") << false << "none" << 0 << ShownText::kStopped;
    QTest::newRow("status query, wrong acknowledgement") << false << "wrong ack" << -1 << transmission;
    QTest::newRow("status query, missed reply") << false << "missed reply" << -1 << receiving;
    QTest::newRow("status query, link down") << false << "link down" << -1 << transmission;
    QTest::newRow("position read, answered") << true << "none" << 250 << ShownText::kStopped;
    QTest::newRow("position read, wrong acknowledgement") << true << "wrong ack" << 0 << transmission;
    QTest::newRow("position read, missed reply") << true << "missed reply" << 0 << receiving;
    QTest::newRow("position read, link down") << true << "link down" << 0 << transmission;
}

// QueryStatus never refreshes the window; ReadPosition refreshes it on a failure and only then.
void TestCommandLanguage::failureTextsAndRefresh()
{
    QFETCH(bool, position);
    QFETCH(QString, failure);
    QFETCH(int, result);
    QFETCH(QString, text);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Sim().SetPosition(0, 250);
    // Declared outside the branches because the console is given its address and goes on using it
    // in the exchange checked below.
    ScaledSecondClock clock(200ms);
    // The link is brought down by a first query that gets no reply.
    if (failure == QLatin1String("link down")) {
        h.Sim().Faults().SetNoReply(true);
        console.UseClock(&clock);
        clock.Restart();
        QCOMPARE(TransportProbe::QueryStatus(console), -1);
        QVERIFY(!TransportProbe::LinkOk(console));
        console.UseClock(nullptr);
        // With the fault cleared, the simulator would answer again, so the failure checked below
        // comes from the link being down. That is why these rows expect the transmission error,
        // while a missed reply on a working link gives the receiving error.
        h.Sim().Faults().ClearAll();
    } else if (failure == QLatin1String("wrong ack")) {
        h.Sim().Faults().SetWrongAck("?\r");
    } else if (failure == QLatin1String("missed reply")) {
        h.Sim().Faults().SetNoReply(true);
        console.UseClock(&clock);
        clock.Restart();
    }
    // The query that brings the link down sets a status text of its own. Starting from "Stop"
    // shows that the text found afterwards comes from the operation under test, or that a
    // successful read left it alone.
    TransportProbe::SetStatusText(console, ShownText::kStopped);
    PlantRefreshMarks(h);

    QCOMPARE(position ? TransportProbe::ReadPosition(console) : TransportProbe::QueryStatus(console), result);
    QCOMPARE(TransportProbe::StatusText(console), text);
    // Only a failed position read refreshes; the failed status query changes the text but not the
    // field in the window.
    const bool refreshed = position && failure != QLatin1String("none");
    QCOMPARE(h.Status(), refreshed ? text : kPlanted);
    QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), refreshed ? QStringLiteral("100") : kTyped);
}

void TestCommandLanguage::setPositionFormats_data()
{
    // A negative value is sent as L followed by its magnitude, without a minus sign: -250 on X
    // becomes "XSL250", while 250 becomes "XS250". Zero takes no L.
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("command");
    for (const auto& [axis, letter] : {std::pair{0, "X"}, std::pair{1, "Y"}}) {
        QTest::addRow("%s, zero", letter) << axis << 0 << QStringLiteral("%1S0").arg(letter);
        QTest::addRow("%s, -1", letter) << axis << -1 << QStringLiteral("%1SL1").arg(letter);
        QTest::addRow("%s, 250", letter) << axis << 250 << QStringLiteral("%1S250").arg(letter);
        QTest::addRow("%s, -250", letter) << axis << -250 << QStringLiteral("%1SL250").arg(letter);
        QTest::addRow("%s, 9999999", letter) << axis << 9'999'999 << QStringLiteral("%1S9999999").arg(letter);
        QTest::addRow("%s, -9999999", letter) << axis << -9'999'999 << QStringLiteral("%1SL9999999").arg(letter);
    }
}

// SetPosition sends its command and nothing else: no reply is read, no text set, no refresh.
// The controller's counter shows it understood, and a position read gives the value back.
void TestCommandLanguage::setPositionFormats()
{
    QFETCH(int, axis);
    QFETCH(int, value);
    QFETCH(QString, command);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    // 42 is in none of the rows, so reaching the expected value, even 0, proves that the command
    // changed the counter.
    h.Sim().SetPosition(axis, 42);
    // Choosing the axis sends commands of its own, so it comes before the marks are planted and
    // the line is cleared.
    if (axis == 1)
        h.Choose(IDC_COMBO_AXIS, 1);
    PlantRefreshMarks(h);
    h.ClearLine();

    TransportProbe::SetPosition(console, value);
    // The command is awaited on the line before the counter is looked at, since SetPosition does
    // not wait for any answer that would show it was carried out.
    QTRY_COMPARE_WITH_TIMEOUT(h.Sent(), command + u'\r', kPatience);
    QTRY_COMPARE_WITH_TIMEOUT(h.Sim().Position(axis), qint64(value), kPatience);
    // One acknowledgement for each character and none for the CR: "XS250" brings five. Any further
    // byte would be a reply, which this command must not get.
    QCOMPARE(h.Sim().Trace().ControllerBytes(), QByteArray(">\r").repeated(command.size()));
    QCOMPARE(TransportProbe::StatusText(console), ShownText::kStopped);
    QCOMPARE(h.Status(), kPlanted);
    QCOMPARE(h.Text(IDC_EDIT_INITIAL_SPEED), kTyped);

    QCOMPARE(TransportProbe::ReadPosition(console), value);
    // The line was not cleared in between, so the read follows the command in the trace:
    // "XS250\r?X\r". The axis letter is taken from the command's first character.
    QCOMPARE(h.Sent(), command + QStringLiteral("\r?%1\r").arg(command.left(1)));
}

// The console and its controls are widgets, so this test needs the full application object.
QTEST_MAIN(TestCommandLanguage)
#include "tst_commandlanguage.moc"
