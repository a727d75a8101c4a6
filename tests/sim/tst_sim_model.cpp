/*
 * Drives a KorvoModel as a host on the serial line would and checks both the bytes it sends back
 * and the motion behind them. Feed pushes commands in byte by byte and joins the answers; Advance
 * moves simulated time on, and the tests treat it as the model's only clock. That lets a case step
 * to one microsecond before an event and then onto it without real waiting. Each case builds its
 * own model, so counters, registers and error counts start fresh.
 */
#include "plain/LineProtocol.h"
#include "resources/axes.h"
#include "sim/KorvoModel.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {
// The CR that ends a command gets no acknowledgement, so counts leave it out: "XS250\r" is six
// bytes and expects Acks(5).
QByteArray Acks(int count)
{
    return QByteArrayLiteral(">\r").repeated(count);
}

// No time is advanced between the bytes, so a move started by the command still stands at its
// first instant when Feed returns.
QByteArray Feed(KorvoModel& model, const QByteArray& bytes)
{
    QByteArray out;
    for (const char c : bytes)
        out += model.Receive(c);
    return out;
}

// A status reply: the status byte, then CR.
QByteArray StatusReply(quint8 status)
{
    // Built from a count and a byte, because a status of 0x00 inside a C string would end it and
    // lose the byte.
    return QByteArray(1, char(status)) + '\r';
}

SimModelConfig NarrowLimits()
{
    SimModelConfig config;
    for (SimAxisConfig& axis : config.axis) {
        axis.cwLimit = 500;
        axis.ccwLimit = -500;
        // The sensor has to move in with the limits: by default it sits at -5000, far outside -500
        // to 500. At -300 it is also clear of -400 and 400, where limitStopsAxis ends and expects
        // a status without the origin bit.
        axis.originSensor = -300;
    }
    return config;
}
} // namespace

// Qt Test runs the private slots in turn. A slot ending in _data fills the table for the slot of
// the same name without that ending, which then runs once per row, so slot names and the column
// names in QFETCH must stay matched.
class TestSimModel : public QObject
{
    Q_OBJECT

private slots:
    void commandBytes_data();
    void commandBytes();
    void malformedCommandsAreIgnored_data();
    void malformedCommandsAreIgnored();
    void moveReachesTargetOnTime_data();
    void moveReachesTargetOnTime();
    void trapezoidFollowsProfile();
    void registersCarryOver();
    void goWhileMovingIsRefused();
    void stopDecelerates();
    void stopWithoutRampIsImmediate();
    void stopEndsEveryAxis();
    void limitStopsAxis_data();
    void limitStopsAxis();
    void standingOnLimitAtPowerOn();
    void originReturn_data();
    void originReturn();
    void originReturnOnSensorOnlyZeroes();
    void stoppedOriginReturnKeepsCounter();
    void absentAxis();
};

void TestSimModel::commandBytes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("axis selection X") << QByteArray("X\r") << Acks(1);
    QTest::newRow("axis selection Y") << QByteArray("Y\r") << Acks(1);
    QTest::newRow("empty command") << QByteArray("\r") << QByteArray();
    QTest::newRow("status X") << QByteArray("%X\r") << Acks(2) + StatusReply(0x00);
    QTest::newRow("status Y") << QByteArray("%Y\r") << Acks(2) + StatusReply(0x00);
    QTest::newRow("position X") << QByteArray("?X\r") << Acks(2) + "0\r";
    // Five bytes, then two, hence Acks(5) and Acks(2). Setting the counter sends nothing beyond
    // its acknowledgements, so the query behind it is what shows the value.
    QTest::newRow("set 250") << QByteArray("XS250\r?X\r") << Acks(5) + Acks(2) + "250\r";
    QTest::newRow("set -250") << QByteArray("XSL250\r?X\r") << Acks(6) + Acks(2) + "-250\r";
    // Sets 7 first: a fresh counter is already 0, and a lost XS0 would go unseen.
    QTest::newRow("set 0") << QByteArray("XS7\rXS0\r?X\r") << Acks(3) + Acks(3) + Acks(2) + "0\r";
    QTest::newRow("set 9999999") << QByteArray("XS9999999\r?X\r") << Acks(9) + Acks(2) + "9999999\r";
    QTest::newRow("set -9999999") << QByteArray("XSL9999999\r?X\r") << Acks(10) + Acks(2) + "-9999999\r";
    QTest::newRow("set Y leaves X") << QByteArray("YS7\r?X\r?Y\r") << Acks(3) + Acks(2) + "0\r" + Acks(2) + "7\r";
    QTest::newRow("speed profile") << QByteArray("XL100R200F2000\r") << Acks(14);
    QTest::newRow("origin return") << QByteArray("XO\r") << Acks(2);
    QTest::newRow("stop") << QByteArray("E\r") << Acks(1);
    // X, P100, L100, R200, F2000, U and G make 1+4+4+4+5+1+1 = 20 bytes. No time passes before %X,
    // so the axis still reports moving.
    QTest::newRow("step plus, then moving")
        << QByteArray("XP100L100R200F2000UG\r%X\r") << Acks(20) + Acks(2) + StatusReply(0x80);
    QTest::newRow("step minus, Y") << QByteArray("YP100L100R200F2000DG\r%Y\r%X\r")
                                   << Acks(20) + Acks(2) + StatusReply(0x80) + Acks(2) + StatusReply(0x00);
    QTest::newRow("continuous plus") << QByteArray("XP9999999L100R200F2000UG\r%X\r")
                                     << Acks(24) + Acks(2) + StatusReply(0x80);
    // A go with P0 is carried out rather than refused, since the error counts must stay 0, yet it
    // leaves the axis at rest.
    QTest::newRow("zero pulses does not move")
        << QByteArray("XP0L100R200F2000UG\r%X\r") << Acks(18) + Acks(2) + StatusReply(0x00);
}

void TestSimModel::commandBytes()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);

    KorvoModel model;
    QCOMPARE(Feed(model, input), expected);
    // Good and bad commands are acknowledged alike, so the bytes alone can't show that a command
    // was understood; the counters can.
    QCOMPARE(model.UnknownCommandCount(), 0);
    QCOMPARE(model.RejectedCommandCount(), 0);
}

void TestSimModel::malformedCommandsAreIgnored_data()
{
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("unknown letter") << QByteArray("Q");
    QTest::newRow("lower-case axis") << QByteArray("xS5");
    QTest::newRow("set without number") << QByteArray("XS");
    QTest::newRow("set L without number") << QByteArray("XSL");
    QTest::newRow("set with minus sign") << QByteArray("XS-5");
    QTest::newRow("set with blank") << QByteArray("XS 5");
    QTest::newRow("set with trailing letter") << QByteArray("XS5G");
    QTest::newRow("register without number") << QByteArray("XP");
    QTest::newRow("register twice") << QByteArray("XP1P2UG");
    QTest::newRow("go without direction") << QByteArray("XP100L100R200F2000G");
    QTest::newRow("direction without go") << QByteArray("XP100L100R200F2000U");
    QTest::newRow("go before direction") << QByteArray("XP100GU");
    QTest::newRow("register after direction") << QByteArray("XUP100G");
    QTest::newRow("both directions") << QByteArray("XP100UDG");
    // One more than a signed 32-bit integer holds.
    QTest::newRow("number beyond 32 bits") << QByteArray("XP2147483648UG");
    // The value is only 1, so it is the count of digits that is refused here, leading zeros
    // included.
    QTest::newRow("eleven digits") << QByteArray("XP00000000001UG");
    QTest::newRow("status of unknown axis") << QByteArray("%Z");
    QTest::newRow("status without axis") << QByteArray("%");
    QTest::newRow("status of two axes") << QByteArray("%XY");
    QTest::newRow("position without axis") << QByteArray("?");
    QTest::newRow("stop with axis") << QByteArray("EX");
    QTest::newRow("origin with number") << QByteArray("XO5");
    QTest::newRow("line feed") << QByteArray("\n");
    QTest::newRow("top-bit byte") << QByteArray("X\xC5");
    // Two bytes longer than kMaxCommandLength. The surplus bytes are still acknowledged, and the
    // whole counts as one unknown command.
    QTest::newRow("overlong") << QByteArray("XS") + QByteArray(KorvoModel::kMaxCommandLength, '1');
}

// A malformed command shows up in the counter and the last outcome, not on the line, and must
// leave both axes untouched.
void TestSimModel::malformedCommandsAreIgnored()
{
    QFETCH(QByteArray, command);

    KorvoModel model;
    QCOMPARE(Feed(model, command + '\r'), Acks(command.size()));
    QCOMPARE(model.UnknownCommandCount(), 1);
    QCOMPARE(model.LastOutcome(), SimCommandOutcome::Unknown);
    for (int axis = 0; axis < KorvoAxes::kCount; ++axis) {
        QCOMPARE(model.Position(axis), 0);
        QCOMPARE(model.StatusByte(axis), quint8(0x00));
        QCOMPARE(model.Profile(axis).drivingSpeed, 2000);
    }
    // The next command has to work: left-overs of the bad one would turn ?X into something
    // unknown.
    QCOMPARE(Feed(model, "?X\r"), Acks(2) + "0\r");
}

void TestSimModel::moveReachesTargetOnTime_data()
{
    QTest::addColumn<int>("pulses");
    QTest::addColumn<int>("initialSpeed");
    QTest::addColumn<int>("acceleration");
    QTest::addColumn<int>("drivingSpeed");
    QTest::addColumn<char>("direction");
    QTest::addColumn<qint64>("expectedUs");

    // R200 means 20000 pps per second. A full ramp from 100 to 2000 pps needs 99.75 pulses, but
    // only 50 are there each way, so the peak is sqrt(100*100 + 2*20000*50) = 1417.7447 pps and
    // the two ramps take 2*1317.7447/20000 s, or 131774 us.
    QTest::newRow("console default step") << 100 << 100 << 200 << 2000 << 'U' << qint64(131'774);
    QTest::newRow("ramp, cruise, ramp") << 1000 << 1000 << 200 << 3000 << 'U' << qint64(400'000);
    QTest::newRow("ramp, cruise, ramp, minus") << 1000 << 1000 << 200 << 3000 << 'D' << qint64(400'000);
    // With 200 pulses each way at 10000 pps per second from standstill, the peak is 2000 pps,
    // short of F5000: 0.2 s up and 0.2 s down.
    QTest::newRow("short move turns back before F") << 400 << 0 << 100 << 5000 << 'U' << qint64(400'000);
    // With no ramp, L plays no part: 1000 pulses at 2000 pps take 0.5 s. In the next row L500 lies
    // above F250, and 1000 pulses at 250 pps take 4 s.
    QTest::newRow("R0 runs at F") << 1000 << 500 << 0 << 2000 << 'D' << qint64(500'000);
    QTest::newRow("L above F runs at F") << 1000 << 500 << 200 << 250 << 'U' << qint64(4'000'000);
    QTest::newRow("single pulse") << 1 << 1000 << 0 << 1000 << 'U' << qint64(1'000);
}

// Holds MoveDuration and the stepped model to the same figure, so the computed time and the
// simulated motion can't drift apart.
void TestSimModel::moveReachesTargetOnTime()
{
    QFETCH(int, pulses);
    QFETCH(int, initialSpeed);
    QFETCH(int, acceleration);
    QFETCH(int, drivingSpeed);
    QFETCH(char, direction);
    QFETCH(qint64, expectedUs);

    const SimSpeedProfile profile{initialSpeed, acceleration, drivingSpeed};
    QCOMPARE(KorvoModel::MoveDuration(pulses, profile).count(), expectedUs);

    KorvoModel model;
    const QByteArray command = QStringLiteral("XP%1L%2R%3F%4%5G\r")
                                   .arg(pulses)
                                   .arg(initialSpeed)
                                   .arg(acceleration)
                                   .arg(drivingSpeed)
                                   .arg(QLatin1Char(direction))
                                   .toLatin1();
    Feed(model, command);
    QVERIFY(model.IsMoving(0));
    const qint64 target = direction == 'U' ? pulses : -pulses;

    // One microsecond short of the end: a move that finishes early fails here, one that finishes
    // late fails after the next step.
    model.Advance(std::chrono::microseconds(expectedUs - 1));
    QVERIFY(model.IsMoving(0));
    QCOMPARE(model.StatusByte(0), KorvoLine::kStatusBitMoving);
    QVERIFY(std::abs(model.Position(0)) <= pulses);
    // Negative only if the axis went the wrong way. Zero must pass, since the single-pulse move
    // has no whole pulse to show yet.
    QVERIFY(model.Position(0) * target >= 0);

    model.Advance(1us);
    QVERIFY(!model.IsMoving(0));
    QCOMPARE(model.Position(0), target);
    QCOMPARE(model.StatusByte(0), quint8(0x00));
    QCOMPARE(model.Speed(0), 0.0);
    QCOMPARE(Feed(model, "?X\r"), Acks(2) + QByteArray::number(target) + '\r');
}

void TestSimModel::trapezoidFollowsProfile()
{
    // L1000 R200 F3000: 0.1 s and 200 pulses up to F, 600 pulses at F, 0.1 s and 200 pulses down.
    KorvoModel model;
    Feed(model, "XP1000L1000R200F3000UG\r");
    // The ramp begins at L, not at standstill, so the speed is there before time moves.
    QCOMPARE(model.Speed(0), 1000.0);

    model.Advance(50ms);
    // 1000*0.05 + 20000*0.05*0.05/2 = 50 + 25 pulses.
    QCOMPARE(model.Position(0), 75);
    QCOMPARE(qRound(model.Speed(0)), 2000);
    model.Advance(50ms);
    QCOMPARE(model.Position(0), 200);
    QCOMPARE(qRound(model.Speed(0)), 3000);
    model.Advance(200ms);
    QCOMPARE(model.Position(0), 800);
    QCOMPARE(qRound(model.Speed(0)), 3000);
    model.Advance(50ms);
    // The way down mirrors the way up: 3000*0.05 - 25 = 125 pulses on top of 800.
    QCOMPARE(model.Position(0), 925);
    QCOMPARE(qRound(model.Speed(0)), 2000);
    QVERIFY(model.IsMoving(0));
    model.Advance(50ms);
    QCOMPARE(model.Position(0), 1000);
    QVERIFY(!model.IsMoving(0));
}

// Registers sent without a go are kept per axis for a later one. XDG then adds just the direction
// and the start: 300 pulses at 3000 pps, without a ramp, take 100 ms.
void TestSimModel::registersCarryOver()
{
    KorvoModel model;
    QCOMPARE(Feed(model, "XP300L1000R0F3000\r"), Acks(17));
    QVERIFY(!model.IsMoving(0));
    QCOMPARE(model.Profile(0).initialSpeed, 1000);
    QCOMPARE(model.Profile(0).acceleration, 0);
    QCOMPARE(model.Profile(0).drivingSpeed, 3000);
    QCOMPARE(model.Profile(1).drivingSpeed, 2000);

    QCOMPARE(Feed(model, "XDG\r"), Acks(3));
    model.Advance(99'999us);
    QVERIFY(model.IsMoving(0));
    model.Advance(1us);
    QVERIFY(!model.IsMoving(0));
    QCOMPARE(model.Position(0), -300);
}

// A go for a moving axis is refused as a whole, registers included. Had F5000 or the new direction
// been taken over, the first move would not end after its planned second at 1000.
void TestSimModel::goWhileMovingIsRefused()
{
    KorvoModel model;
    Feed(model, "XP1000L1000R0F1000UG\r");
    model.Advance(500ms);
    Feed(model, "XP10L100R0F5000DG\r");
    QCOMPARE(model.LastOutcome(), SimCommandOutcome::Rejected);
    QCOMPARE(model.RejectedCommandCount(), 1);
    QCOMPARE(model.Profile(0).drivingSpeed, 1000);

    model.Advance(499'999us);
    QVERIFY(model.IsMoving(0));
    model.Advance(1us);
    QCOMPARE(model.Position(0), 1000);
}

void TestSimModel::stopDecelerates()
{
    // Up to 2000 pps in 95 ms over 99.75 pulses; after 1 s the axis has given 1909.75 pulses.
    // The stop takes it down to L in another 95 ms and 99.75 pulses.
    KorvoModel model;
    Feed(model, "XP100000L100R200F2000UG\r");
    model.Advance(1s);
    QCOMPARE(model.Position(0), 1909);

    QCOMPARE(Feed(model, "E\r"), Acks(1));
    QVERIFY(model.IsMoving(0));
    QCOMPARE(model.StatusByte(0), KorvoLine::kStatusBitMoving);
    model.Advance(47'500us);
    // Halfway through the 95 ms the speed is halfway between 2000 and 100.
    QCOMPARE(qRound(model.Speed(0)), 1050);
    model.Advance(47'499us);
    QVERIFY(model.IsMoving(0));
    model.Advance(1us);
    QVERIFY(!model.IsMoving(0));
    // 1909.75 + 99.75 = 2009.5, read as 2009. The stop must go on from the exact position: from
    // the displayed 1909 it would end at 2008.
    QCOMPARE(model.Position(0), 2009);
    QCOMPARE(model.StatusByte(0), quint8(0x00));
}

// With R0 there is no ramp to run down, so E ends the move where it is: 2000 pps for 250 ms gives
// 500 pulses, and a further second adds none.
void TestSimModel::stopWithoutRampIsImmediate()
{
    KorvoModel model;
    Feed(model, "XP9999999L100R0F2000DG\r");
    model.Advance(250ms);
    Feed(model, "E\r");
    QVERIFY(!model.IsMoving(0));
    QCOMPARE(model.Position(0), -500);
    model.Advance(1s);
    QCOMPARE(model.Position(0), -500);
}

void TestSimModel::stopEndsEveryAxis()
{
    KorvoModel model;
    Feed(model, "XP9999999L100R200F2000UG\rYP9999999L100R200F2000DG\r");
    model.Advance(1s);
    QVERIFY(model.IsMoving(0) && model.IsMoving(1));
    // Y is the selected axis here, yet E has to stop X as well.
    Feed(model, "Y\rE\r");
    model.Advance(95ms);
    QVERIFY(!model.IsMoving(0));
    QVERIFY(!model.IsMoving(1));
    // Both axes have run 2009.5 pulses. The counters mirror each other only if the fraction is cut
    // towards zero; rounding down would put Y at -2010.
    QCOMPARE(model.Position(0), -model.Position(1));

    // A stop with nothing moving still counts as done, not as rejected.
    Feed(model, "E\r");
    QCOMPARE(model.LastOutcome(), SimCommandOutcome::Done);
}

// The limits belong to the physical position, while SetPosition shifts only the counter. With 1000
// written at physical 0, the CW limit at 500 is met when the counter reads 1500.
void TestSimModel::limitStopsAxis_data()
{
    QTest::addColumn<char>("direction");
    QTest::addColumn<qint64>("counterBefore");
    QTest::addColumn<qint64>("counterAtLimit");
    QTest::addColumn<quint8>("limitBit");

    QTest::newRow("CW") << 'U' << qint64(0) << qint64(500) << KorvoLine::kStatusBitCwLimit;
    QTest::newRow("CCW") << 'D' << qint64(0) << qint64(-500) << KorvoLine::kStatusBitCcwLimit;
    QTest::newRow("CW, counter moved") << 'U' << qint64(1000) << qint64(1500) << KorvoLine::kStatusBitCwLimit;
    QTest::newRow("CCW, counter moved") << 'D' << qint64(-40) << qint64(-540) << KorvoLine::kStatusBitCcwLimit;
}

void TestSimModel::limitStopsAxis()
{
    QFETCH(char, direction);
    QFETCH(qint64, counterBefore);
    QFETCH(qint64, counterAtLimit);
    QFETCH(quint8, limitBit);

    KorvoModel model(NarrowLimits());
    model.SetPosition(0, counterBefore);
    const QByteArray towards = QByteArray("XP9999999L100R200F2000") + direction + "G\r";
    const QByteArray away = QByteArray("XP100L100R200F2000") + (direction == 'U' ? 'D' : 'U') + "G\r";

    Feed(model, towards);
    model.Advance(10s);
    QVERIFY(!model.IsMoving(0));
    QCOMPARE(model.Position(0), counterAtLimit);
    QCOMPARE(model.StatusByte(0), limitBit);
    QCOMPARE(Feed(model, "%X\r"), Acks(2) + StatusReply(limitBit));

    // Pushing on against the limit starts no move, but the opposite direction below must stay
    // open.
    Feed(model, towards);
    QVERIFY(!model.IsMoving(0));
    QCOMPARE(model.Position(0), counterAtLimit);

    Feed(model, away);
    // No time has passed, so the axis is moving and still on the limit: both bits are set.
    QCOMPARE(model.StatusByte(0), quint8(KorvoLine::kStatusBitMoving | limitBit));
    model.Advance(1s);
    QCOMPARE(model.StatusByte(0), quint8(0x00));
    QCOMPARE(model.Position(0), counterAtLimit + (direction == 'U' ? -100 : 100));
}

// -700 lies beyond the CCW limit of -500. The bit must cover that too, and the starting position
// is not pulled back to the limit.
void TestSimModel::standingOnLimitAtPowerOn()
{
    SimModelConfig config = NarrowLimits();
    config.axis[1].initialPosition = -700;
    KorvoModel model(config);
    QCOMPARE(model.StatusByte(1), KorvoLine::kStatusBitCcwLimit);
    QCOMPARE(model.Position(1), -700);
    QCOMPARE(Feed(model, "%Y\r"), Acks(2) + StatusReply(KorvoLine::kStatusBitCcwLimit));
}

void TestSimModel::originReturn_data()
{
    QTest::addColumn<qint64>("originSensor");
    QTest::addColumn<qint64>("counterBefore");
    QTest::addColumn<qint64>("expectedUs");

    // L100 R0 F1000: the sensor's distance in ms.
    QTest::newRow("sensor on the minus side") << qint64(-5000) << qint64(0) << qint64(5'000'000);
    QTest::newRow("sensor on the plus side") << qint64(3000) << qint64(0) << qint64(3'000'000);
    QTest::newRow("counter moved, sensor stays") << qint64(-5000) << qint64(12345) << qint64(5'000'000);
}

// The sensor's side decides the direction of XO, and the speed comes from the registers. The
// counter has no say in either, as the row with 12345 shows.
void TestSimModel::originReturn()
{
    QFETCH(qint64, originSensor);
    QFETCH(qint64, counterBefore);
    QFETCH(qint64, expectedUs);

    SimModelConfig config;
    config.axis[0].originSensor = originSensor;
    KorvoModel model(config);
    model.SetPosition(0, counterBefore);

    QCOMPARE(Feed(model, "XL100R0F1000\rXO\r"), Acks(12) + Acks(2));
    QVERIFY(model.IsMoving(0));
    model.Advance(std::chrono::microseconds(expectedUs - 1));
    QVERIFY(model.IsMoving(0));
    // Travel is cut to whole pulses before it is added to the counter. From 12345, 4999 whole
    // pulses towards minus read 7346; cutting the sum instead would give 7345.
    QCOMPARE(model.Position(0) - counterBefore, originSensor + (originSensor > 0 ? -1 : 1));

    model.Advance(1us);
    QVERIFY(!model.IsMoving(0));
    QCOMPARE(model.Position(0), 0);
    // Only the counter is zeroed; the physical position stays at the sensor, which keeps the
    // origin bit set until the axis moves away.
    QCOMPARE(model.PhysicalPosition(0), originSensor);
    QCOMPARE(model.StatusByte(0), KorvoLine::kStatusBitOrigin);
    QCOMPARE(Feed(model, "%X\r?X\r"), Acks(2) + StatusReply(KorvoLine::kStatusBitOrigin) + Acks(2) + "0\r");

    Feed(model, "XP10L100R0F1000UG\r");
    model.Advance(10ms);
    QCOMPARE(model.StatusByte(0), quint8(0x00));
    QCOMPARE(model.Position(0), 10);
}

// Already on the sensor, the axis has nowhere to go, so XO zeroes the counter at once without
// starting a move.
void TestSimModel::originReturnOnSensorOnlyZeroes()
{
    SimModelConfig config;
    config.axis[0].initialPosition = config.axis[0].originSensor;
    KorvoModel model(config);
    QCOMPARE(model.Position(0), -5000);
    QCOMPARE(model.StatusByte(0), KorvoLine::kStatusBitOrigin);

    Feed(model, "XO\r");
    QVERIFY(!model.IsMoving(0));
    QCOMPARE(model.Position(0), 0);
}

// The counter is zeroed on arrival only. Two seconds at 1000 pps towards -5000 take 700 to -1300,
// and the further 10 s would reach the sensor if the return were still running.
void TestSimModel::stoppedOriginReturnKeepsCounter()
{
    KorvoModel model;
    model.SetPosition(0, 700);
    Feed(model, "XL100R0F1000\rXO\r");
    model.Advance(2s);
    Feed(model, "E\r");
    model.Advance(10s);
    QVERIFY(!model.IsMoving(0));
    QCOMPARE(model.Position(0), -1300);
    QCOMPARE(model.StatusByte(0), quint8(0x00));
}

// An absent axis can still be selected and queried, but commands that would move it or change its
// registers or counter are rejected. That differs from unknown: the commands are well formed, so
// UnknownCommandCount stays 0.
void TestSimModel::absentAxis()
{
    SimModelConfig config;
    config.axis[1].present = false;
    KorvoModel model(config);

    QCOMPARE(Feed(model, "Y\r%Y\r"), Acks(1) + Acks(2) + StatusReply(KorvoLine::kStatusAxisAbsent));
    QCOMPARE(model.SelectedAxis(), 1);

    const QByteArray refused[] = {
        "YP100L100R200F2000UG", "YP9999999L100R200F2000DG", "YL100R200F2000", "YO", "YS250", "YSL250"};
    for (const QByteArray& command : refused) {
        QCOMPARE(Feed(model, command + '\r'), Acks(command.size()));
        QCOMPARE(model.LastOutcome(), SimCommandOutcome::Rejected);
    }
    QCOMPARE(model.RejectedCommandCount(), int(std::size(refused)));
    QCOMPARE(model.UnknownCommandCount(), 0);
    model.Advance(1s);
    QVERIFY(!model.IsMoving(1));
    QCOMPARE(model.StatusByte(1), KorvoLine::kStatusAxisAbsent);
    QCOMPARE(Feed(model, "?Y\r"), Acks(2) + "0\r");

    // The other axis must go on working after the rejections.
    Feed(model, "XP100L100R0F1000UG\r");
    QVERIFY(model.IsMoving(0));
}

QTEST_GUILESS_MAIN(TestSimModel)
#include "tst_sim_model.moc"
