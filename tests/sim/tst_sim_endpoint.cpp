#include "sim/SimEndpoint.h"
#include "sim/SimFaultOptions.h"
#include "tests/sim/TermiosClient.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <variant>

using namespace std::chrono_literals;

namespace {
// Upper limit for conditions that are polled. A passing test goes on as soon as the condition
// holds, so a generous value costs time only on failure.
constexpr int kTimeoutMs = 5000;
const QByteArray kAck = TermiosClient::kAck;

// The trace stays empty unless it is asked for, and most checks here compare against it. Pacing is
// left at its default, which pacingFollowsTheLine expects to be on.
SimEndpointConfig KeptTrace()
{
    SimEndpointConfig config;
    config.keepTrace = true;
    return config;
}

// Without pacing the bytes are not spread out at line speed, so exchanges are quick and the delays
// measured under a fault come from the fault.
SimEndpointConfig FastLine()
{
    SimEndpointConfig config = KeptTrace();
    config.pacing = false;
    return config;
}

qint64 Gap(const QVector<TraceEntry>& entries, TraceDirection fromDirection, int fromIndex, TraceDirection toDirection,
           int toIndex)
{
    auto find = [&](TraceDirection direction, int index) {
        for (const TraceEntry& e : entries) {
            if (e.direction == direction && index-- == 0)
                return e.timeNs;
        }
        return qint64(-1);
    };
    return find(toDirection, toIndex) - find(fromDirection, fromIndex);
}

constexpr auto H = TraceDirection::HostToController;
constexpr auto C = TraceDirection::ControllerToHost;

// The time from one byte of the trace to another, the n-th of its direction each: at least so
// long, and when `below` is set, less than that.
struct Interval {
    TraceDirection fromDirection;
    int fromIndex;
    TraceDirection toDirection;
    int toIndex;
    std::chrono::milliseconds atLeast;
    // Zero, written {} in the rows, means there is no upper limit; {} for atLeast likewise demands
    // nothing beyond a gap that is not negative.
    std::chrono::milliseconds below;
};

// What follows a fault's option on korvo-sim's command line, read: nothing, a time, bytes or a
// count of host bytes.
using FaultArgument = std::variant<std::monostate, std::chrono::milliseconds, QByteArray, int>;

// The kind of argument an option takes, as the argument of a row writes it.
SimFaultOption::Argument KindOf(const FaultArgument& argument)
{
    static constexpr SimFaultOption::Argument kKinds[] = {
        SimFaultOption::Argument::None, SimFaultOption::Argument::Delay, SimFaultOption::Argument::Text,
        SimFaultOption::Argument::HostBytes};
    return kKinds[argument.index()];
}

// Sets the fault the way korvo-sim's option of this name does; false when there is no such
// option or it takes another kind of argument.
bool SetByOption(SimFaults& faults, const QString& name, const FaultArgument& argument)
{
    for (const SimFaultOption& option : SimFaultOptions()) {
        if (QLatin1String(option.name) != name)
            continue;
        if (option.argument != KindOf(argument))
            return false;
        SimFaultOption::Value value;
        if (const auto* time = std::get_if<std::chrono::milliseconds>(&argument))
            value.time = *time;
        else if (const auto* bytes = std::get_if<QByteArray>(&argument))
            value.bytes = *bytes;
        else if (const auto* count = std::get_if<int>(&argument))
            value.count = *count;
        option.set(faults, value);
        return true;
    }
    return false;
}

// What one fault, set by its option, does to one exchange.
struct FaultBehaviour {
    const char* row;
    QString option;
    FaultArgument argument;
    // Sent the console's way, each character after the answer to the one before, unless the row
    // writes the bytes as they are (the answers would not let the console's way go on).
    QByteArray command;
    bool raw;
    QByteArray answer; // every controller byte of the exchange, in order
    QByteArray taken;  // the host bytes the controller took
    QList<Interval> gaps;
    bool recovers; // the line answers normally once the fault is off
    bool unplugs;  // the line is pulled
    // Where axis X stands when the exchange starts: a fault seen only on some positions starts
    // on one of them.
    qint64 start = 42;
};

// A row for every fault of korvo-sim's table: everyFaultHasABehaviour holds the table to it.
const QList<FaultBehaviour>& FaultBehaviours()
{
    static const QByteArray status("\x00\r", 2);
    static const FaultArgument none;
    static const QList<FaultBehaviour> behaviours{
        {"silent", "silent", none, "?X\r", true, {}, "?X\r", {}, true, false},
        {"late acknowledgement",
         "ack-delay",
         150ms,
         "%X",
         false,
         kAck + kAck + status,
         "%X\r",
         {{H, 0, C, 0, 149ms, {}}, {H, 1, C, 2, 149ms, {}}, {H, 2, C, 4, {}, 100ms}},
         true,
         false},
        {"wrong acknowledgement", "wrong-ack", none, "%X", false, "?\r", "%", {}, false, false},
        {"split acknowledgement", "split-ack", 80ms, "X", false, kAck, "X\r", {{C, 0, C, 1, 79ms, {}}}, true, false},
        {"acknowledgement with stray bytes", "ack-stray", QByteArray("zz"), "X", true, ">\rzz", "X", {}, false, false},
        {"missing reply", "no-reply", none, "?X", false, kAck + kAck, "?X\r", {}, true, false},
        {"late reply",
         "reply-delay",
         200ms,
         "?X",
         false,
         kAck + kAck + "42\r",
         "?X\r",
         {{H, 1, C, 2, {}, 100ms}, {H, 2, C, 4, 199ms, {}}},
         true,
         false},
        {"split reply",
         "split-reply",
         60ms,
         "?X",
         false,
         kAck + kAck + "42\r",
         "?X\r",
         {{C, 4, C, 5, 59ms, {}}, {C, 5, C, 6, 59ms, {}}},
         true,
         false},
        // The next byte on the line is then the next acknowledgement: no CR comes between.
        {"reply without CR",
         "reply-without-cr",
         none,
         "?X",
         false,
         kAck + kAck + "-120",
         "?X\r",
         {},
         true,
         false,
         -120},
        // The query's CR is the third host byte: the controller takes it, and the line goes
        // before the reply.
        {"unplugged after three host bytes", "unplug-after", 3, "?X", false, kAck + kAck, "?X\r", {}, false, true},
    };
    return behaviours;
}

// The time between two bytes of the trace holds to the interval; the time it took, in ms.
bool Holds(const Interval& gap, const QVector<TraceEntry>& entries, double* ms)
{
    const qint64 ns = Gap(entries, gap.fromDirection, gap.fromIndex, gap.toDirection, gap.toIndex);
    *ms = double(ns) / 1e6;
    return ns >= std::chrono::nanoseconds(gap.atLeast).count()
           && (gap.below.count() == 0 || ns < std::chrono::nanoseconds(gap.below).count());
}

// What one exchange showed on the line.
struct Observed {
    QByteArray heard; // what the host read
    QByteArray taken; // the host bytes the controller took
    QByteArray sent;  // the controller bytes
    bool unplugged = false;
    QVector<TraceEntry> entries;
};

// The exchange showed all of the row's behaviour: its bytes each way, the line's fate, every gap.
bool ShowsTheRow(const FaultBehaviour& b, const Observed& o)
{
    double ms = 0;
    return o.heard == b.answer && o.sent == b.answer && o.taken == b.taken && o.unplugged == b.unplugs
           && std::all_of(b.gaps.begin(), b.gaps.end(),
                          [&](const Interval& gap) { return Holds(gap, o.entries, &ms); });
}
} // namespace

// Needed for these types to travel through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(FaultArgument)
Q_DECLARE_METATYPE(QList<Interval>)

class TestSimEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void startGivesSlavePath();
    void acknowledgesEachCharacter();
    void queryReplies_data();
    void queryReplies();
    void moveRunsInRealTime();
    void pacingFollowsTheLine();
    void noPacingAnswersAtOnce();
    void unknownCommandIsNotedInTrace();
    void everyFault_data();
    void everyFault();
    void everyFaultHasABehaviour();
    void everyBehaviourDiffersFromACleanLine_data();
    void everyBehaviourDiffersFromACleanLine();
    void injectedStrayBytes();
    void clearAllRestoresTheLine();
    void unplugNow();
    void unplugAfterHostBytes();
    void traceKeptOnlyWhenAsked_data();
    void traceKeptOnlyWhenAsked();
    void traceStreamsToItsFile();
};

void TestSimEndpoint::startGivesSlavePath()
{
    SimEndpoint endpoint(FastLine());
    QString error;
    QVERIFY2(endpoint.Start(&error), qPrintable(error));
    QVERIFY(endpoint.IsRunning());
    QVERIFY(endpoint.SlavePath().startsWith(QLatin1String("/dev/pts/")));
    QVERIFY(QFile::exists(endpoint.SlavePath()));
    // Starting an endpoint that already runs must be refused, with a reason given.
    QVERIFY(!endpoint.Start(&error));
    QVERIFY(!error.isEmpty());

    endpoint.Stop();
    QVERIFY(!endpoint.IsRunning());
    // Stopping twice has to be harmless.
    endpoint.Stop();
}

void TestSimEndpoint::acknowledgesEachCharacter()
{
    SimEndpoint endpoint(FastLine());
    QVERIFY(endpoint.Start());
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));

    const QByteArray command = "XP100L100R200F2000UG";
    for (const char c : command) {
        QVERIFY(client.Write(QByteArray(1, c)));
        QCOMPARE(client.Read(2), kAck);
        // Nothing may follow the two bytes of the acknowledgement, so an extra byte is caught at
        // the character that caused it.
        QCOMPARE(client.Pending(), QByteArray());
    }
    QVERIFY(client.Write("\r"));
    // The CR is not acknowledged, so the client cannot tell when it has been taken; the trace is
    // polled instead. The 20 characters of the command then account for exactly 20
    // acknowledgements, or 40 controller bytes.
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.Trace().HostBytes(), command + '\r', kTimeoutMs);
    QVERIFY(endpoint.IsMoving(0));
    QCOMPARE(endpoint.Trace().ControllerBytes(), kAck.repeated(command.size()));
    QCOMPARE(client.Pending(), QByteArray());
}

void TestSimEndpoint::queryReplies_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<qint64>("counter");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("position X negative") << 0 << qint64(-120) << QByteArray("?X") << QByteArray("-120\r");
    QTest::newRow("position Y") << 1 << qint64(56) << QByteArray("?Y") << QByteArray("56\r");
    // The length is given explicitly because the status byte is NUL, which would otherwise end the
    // string before its first character.
    QTest::newRow("status X") << 0 << qint64(0) << QByteArray("%X") << QByteArray("\x00\r", 2);
    QTest::newRow("status Y absent") << 1 << qint64(0) << QByteArray("%Y") << QByteArray("\x18\r");
}

void TestSimEndpoint::queryReplies()
{
    QFETCH(int, axis);
    QFETCH(qint64, counter);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);

    SimEndpointConfig config = FastLine();
    // Axis Y is absent in every row. Its status reports that, yet the "?Y" row still expects its
    // counter to be answered.
    config.model.axis[1].present = false;
    SimEndpoint endpoint(config);
    QVERIFY(endpoint.Start());
    endpoint.SetPosition(axis, counter);
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));

    QCOMPARE(client.SendCommand(query), kAck.repeated(query.size()));
    QCOMPARE(client.Read(reply.size()), reply);
    QCOMPARE(endpoint.Trace().HostBytes(), query + '\r');
    // Two acknowledgements and the reply, with nothing for the CR: "?X" at -120 gives 4 + 5 = 9
    // bytes.
    QCOMPARE(endpoint.Trace().ControllerBytes(), kAck.repeated(query.size()) + reply);
}

void TestSimEndpoint::moveRunsInRealTime()
{
    SimEndpoint endpoint(FastLine());
    QVERIFY(endpoint.Start());
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));

    client.SendCommand("XP100L100R200F2000DG");
    // SendCommand returns once the CR is written, not once it is taken. Without this wait the next
    // check could find the axis at rest before the move has begun and pass too early.
    QTRY_VERIFY_WITH_TIMEOUT(endpoint.Trace().HostBytes().endsWith('\r'), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!endpoint.IsMoving(0), kTimeoutMs);
    QCOMPARE(endpoint.Position(0), -100);
    QCOMPARE(endpoint.StatusByte(0), quint8(0x00));

    client.SendCommand("?X");
    QCOMPARE(client.Read(5), QByteArray("-100\r"));
}

void TestSimEndpoint::pacingFollowsTheLine()
{
    SimEndpoint endpoint(KeptTrace());
    QVERIFY(endpoint.Pacing());
    QVERIFY(endpoint.Start());
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));

    // Written in one go, the bytes still reach the controller one frame apart, and its
    // acknowledgements leave one frame apart.
    const int characters = 199;
    // All 200 bytes are written without waiting for answers, so the spacing seen in the trace is
    // the endpoint's doing and not the client's. The 199 characters bring 398 answer bytes; the CR
    // brings none.
    QVERIFY(client.Write(QByteArray(characters, 'Q') + '\r'));
    QCOMPARE(client.Read(2 * characters, 20'000).size(), 2 * characters);

    const QVector<TraceEntry> entries = endpoint.Trace().Entries();
    const double frame = double(SimEndpoint::kByteTime.count());
    // Averages over the gaps between bytes, one fewer than the bytes: host bytes 0 to 199 span 199
    // gaps, controller bytes 0 to 397 span 397. A single late wake-up of the thread hardly moves
    // such a mean, which allows the 5 % tolerance below.
    const double hostRate = double(Gap(entries, H, 0, H, characters)) / characters;
    const double controllerRate = double(Gap(entries, C, 0, C, 2 * characters - 1)) / (2 * characters - 1);
    qInfo("per byte: host %.1f us, controller %.1f us, line %.1f us", hostRate / 1e3, controllerRate / 1e3,
          frame / 1e3);
    QVERIFY(qAbs(hostRate - frame) < 0.05 * frame);
    QVERIFY(qAbs(controllerRate - frame) < 0.05 * frame);
    // The first answer byte must not leave at the moment the first character arrives, but about
    // one frame later at the earliest.
    QVERIFY(Gap(entries, H, 0, C, 0) >= 0.9 * frame);
}

void TestSimEndpoint::noPacingAnswersAtOnce()
{
    SimEndpoint endpoint(KeptTrace());
    // KeptTrace leaves pacing on, so it is this setter, called before Start, that turns it off.
    endpoint.SetPacing(false);
    QVERIFY(!endpoint.Pacing());
    QVERIFY(endpoint.Start());
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));

    const int characters = 99;
    QVERIFY(client.Write(QByteArray(characters, 'Q') + '\r'));
    QCOMPARE(client.Read(2 * characters).size(), 2 * characters);
    const QVector<TraceEntry> entries = endpoint.Trace().Entries();
    const qint64 span = Gap(entries, H, 0, C, 2 * characters - 1);
    qInfo("%d acknowledgements in %.3f ms", characters, double(span) / 1e6);
    // Paced, the answers would take two frames each; unpaced they leave as fast as the thread
    // writes them. Half the paced time tells the two apart on the busiest machine.
    QVERIFY2(span < characters * SimEndpoint::kByteTime.count(), qPrintable(QString::number(double(span) / 1e6)));
    // The 99 characters form one command, judged when the CR arrives, hence a count of one. The
    // client has read only acknowledgements by then, so the count has to be awaited.
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.UnknownCommandCount(), 1, kTimeoutMs);
}

void TestSimEndpoint::unknownCommandIsNotedInTrace()
{
    SimEndpoint endpoint(FastLine());
    QVERIFY(endpoint.Start());
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));

    // Even a command the controller does not know has each of its characters acknowledged; it is
    // judged only at the CR.
    QCOMPARE(client.SendCommand("XQ"), kAck.repeated(2));
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.UnknownCommandCount(), 1, kTimeoutMs);
    // Read without a wait of its own, so the note must already be in the trace when the count
    // shows the command.
    const QVector<TraceNote> notes = endpoint.Trace().Notes();
    QCOMPARE(notes.size(), 1);
    QVERIFY(notes[0].text.contains(QLatin1String("\"XQ\"")));
    QVERIFY(endpoint.Trace().ToText().contains(QLatin1String("unknown command \"XQ\"")));
}

void TestSimEndpoint::everyFault_data()
{
    // Set as korvo-sim's option of this name sets it.
    QTest::addColumn<QString>("option");
    QTest::addColumn<FaultArgument>("argument");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("taken");
    QTest::addColumn<QList<Interval>>("gaps");
    QTest::addColumn<bool>("recovers");
    QTest::addColumn<bool>("unplugs");
    QTest::addColumn<qint64>("start");
    for (const FaultBehaviour& b : FaultBehaviours()) {
        QTest::newRow(b.row) << b.option << b.argument << b.command << b.raw << b.answer << b.taken << b.gaps
                             << b.recovers << b.unplugs << b.start;
    }
}

// One exchange the console's way under each fault, set by its option: the exact bytes the
// controller sends and takes, and when; then, a standing fault off, the line as it was.
void TestSimEndpoint::everyFault()
{
    QFETCH(QString, option);
    QFETCH(FaultArgument, argument);
    QFETCH(QByteArray, command);
    QFETCH(bool, raw);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, taken);
    QFETCH(QList<Interval>, gaps);
    QFETCH(bool, recovers);
    QFETCH(bool, unplugs);
    QFETCH(qint64, start);

    SimEndpoint endpoint(FastLine());
    QVERIFY(endpoint.Start());
    endpoint.SetPosition(0, start);
    QVERIFY2(SetByOption(endpoint.Faults(), option, argument), qPrintable(option));
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));

    QByteArray heard;
    if (raw)
        QVERIFY(client.Write(command));
    else
        heard = client.SendCommand(command);
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.Trace().HostBytes(), taken, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.Trace().ControllerBytes(), answer, kTimeoutMs);
    heard += client.Read(int(answer.size() - heard.size()));
    QCOMPARE(heard, answer);
    QCOMPARE(client.Pending(), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.IsUnplugged(), unplugs, kTimeoutMs);
    if (unplugs)
        QTRY_VERIFY_WITH_TIMEOUT(client.HungUp(), kTimeoutMs);
    const QVector<TraceEntry> entries = endpoint.Trace().Entries();
    for (const Interval& gap : gaps) {
        double ms = 0;
        QVERIFY2(Holds(gap, entries, &ms), qPrintable(QString::number(ms)));
    }

    if (!recovers)
        return;
    endpoint.Faults().ClearAll();
    endpoint.Trace().Clear();
    QCOMPARE(client.SendCommand("X"), kAck);
    QCOMPARE(endpoint.Trace().ControllerBytes(), kAck);
}

// A fault the table offers but no row shows at work could do nothing at all and pass every suite.
void TestSimEndpoint::everyFaultHasABehaviour()
{
    QStringList shown;
    for (const FaultBehaviour& behaviour : FaultBehaviours())
        shown << behaviour.option;
    QStringList offered;
    for (const SimFaultOption& option : SimFaultOptions())
        offered << QLatin1String(option.name);
    for (const QString& option : offered)
        QVERIFY2(shown.contains(option), qPrintable(option + QStringLiteral(" has no row in FaultBehaviours()")));
    for (const QString& option : shown)
        QVERIFY2(offered.contains(option), qPrintable(option + QStringLiteral(" is no option of korvo-sim")));
}

void TestSimEndpoint::everyBehaviourDiffersFromACleanLine_data()
{
    QTest::addColumn<int>("row");
    for (int row = 0; row < FaultBehaviours().size(); ++row)
        QTest::newRow(FaultBehaviours()[row].row) << row;
}

// A row that a clean line shows as well as the fault does would pass with a fault that does
// nothing: each row's exchange, made on a line without the fault, must miss some of the row.
void TestSimEndpoint::everyBehaviourDiffersFromACleanLine()
{
    QFETCH(int, row);
    const FaultBehaviour& b = FaultBehaviours()[row];

    SimEndpoint endpoint(FastLine());
    QVERIFY(endpoint.Start());
    endpoint.SetPosition(0, b.start);
    // The exchange is over once a query behind it is answered: a clean line answers in order.
    // Its CR first closes what the exchange may have left unfinished.
    endpoint.SetPosition(1, 777);
    const QByteArray fence = "\r?Y\r";
    const QByteArray fenceAnswer = kAck + kAck + "777\r";
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));

    Observed clean;
    if (b.raw)
        QVERIFY(client.Write(b.command));
    else
        clean.heard = client.SendCommand(b.command);
    QVERIFY(client.Write(fence));
    QTRY_VERIFY_WITH_TIMEOUT((clean.heard += client.Pending()).endsWith(fenceAnswer), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(endpoint.Trace().HostBytes().endsWith(fence), kTimeoutMs);
    clean.heard.chop(fenceAnswer.size());
    clean.taken = endpoint.Trace().HostBytes();
    clean.taken.chop(fence.size());
    clean.sent = endpoint.Trace().ControllerBytes();
    clean.sent.chop(fenceAnswer.size());
    clean.unplugged = endpoint.IsUnplugged();
    clean.entries = endpoint.Trace().Entries();

    QVERIFY2(
        !ShowsTheRow(b, clean),
        qPrintable(
            QStringLiteral("a clean line shows all of the row: the fault %1 does nothing it shows").arg(b.option)));
}

void TestSimEndpoint::injectedStrayBytes()
{
    SimEndpoint endpoint(FastLine());
    QVERIFY(endpoint.Start());
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));

    endpoint.Faults().InjectStray("\x01noise");
    // One byte 0x01 and five letters. They have to be read before the next command, or SendCommand
    // would take the first two for the acknowledgement of its character.
    QCOMPARE(client.Read(6), QByteArray("\x01noise"));
    QCOMPARE(client.SendCommand("X"), kAck);
    QCOMPARE(endpoint.Trace().ControllerBytes(), QByteArray("\x01noise") + kAck);
}

void TestSimEndpoint::clearAllRestoresTheLine()
{
    SimEndpoint endpoint(FastLine());
    QVERIFY(endpoint.Start());
    // Every fault korvo-sim offers, each as far from the plain line as its option takes it.
    for (const SimFaultOption& option : SimFaultOptions()) {
        FaultArgument argument;
        switch (option.argument) {
        case SimFaultOption::Argument::None:
            break;
        case SimFaultOption::Argument::Delay:
            argument = SimFaultOption::kLongestDelay;
            break;
        case SimFaultOption::Argument::Text:
            argument = QByteArray("zz");
            break;
        case SimFaultOption::Argument::HostBytes:
            argument = 1;
            break;
        }
        QVERIFY2(SetByOption(endpoint.Faults(), QLatin1String(option.name), argument), option.name);
    }
    QCOMPARE(endpoint.Faults().Settings().wrongAck, QByteArray("?\r"));

    endpoint.Faults().ClearAll();
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));
    endpoint.SetPosition(0, 7);
    QCOMPARE(client.SendCommand("?X"), kAck.repeated(2));
    QCOMPARE(client.Read(2, 500), QByteArray("7\r"));
    QVERIFY(!endpoint.IsUnplugged());
}

void TestSimEndpoint::unplugNow()
{
    SimEndpoint endpoint(FastLine());
    QVERIFY(endpoint.Start());
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));
    QCOMPARE(client.SendCommand("X"), kAck);

    endpoint.Faults().Unplug();
    QTRY_VERIFY_WITH_TIMEOUT(client.HungUp(), kTimeoutMs);
    QVERIFY(endpoint.IsUnplugged());
    // The client's descriptor is still open, but writing to a line whose other end is gone must
    // fail.
    QVERIFY(!client.Write("X"));
    QVERIFY(endpoint.Trace().ToText().contains(QLatin1String("line unplugged")));
}

void TestSimEndpoint::unplugAfterHostBytes()
{
    SimEndpoint endpoint(FastLine());
    QVERIFY(endpoint.Start());
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));
    QCOMPARE(client.SendCommand("X"), kAck);
    // The earlier CR has to be taken before the countdown is set, or it would be counted as one of
    // the three bytes.
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.Trace().HostBytes(), QByteArray("X\r"), kTimeoutMs);

    // The count starts here and not at Start: "?", "X" and the CR are the three bytes. Both
    // characters are still acknowledged, but the line goes down at the CR, so the trace ends with
    // the third acknowledgement overall and holds no reply.
    endpoint.Faults().UnplugAfter(3);
    QCOMPARE(client.SendCommand("?X"), kAck.repeated(2));
    QTRY_VERIFY_WITH_TIMEOUT(client.HungUp(), kTimeoutMs);
    QVERIFY(endpoint.IsUnplugged());
    QCOMPARE(endpoint.Trace().HostBytes(), QByteArray("X\r?X\r"));
    QCOMPARE(endpoint.Trace().ControllerBytes(), kAck.repeated(3));
}

void TestSimEndpoint::traceKeptOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept") << true;
    QTest::newRow("not asked for") << false;
}

void TestSimEndpoint::traceKeptOnlyWhenAsked()
{
    QFETCH(bool, keep);

    SimEndpointConfig config;
    config.pacing = false;
    config.keepTrace = keep;
    SimEndpoint endpoint(config);
    QCOMPARE(endpoint.Trace().Keeps(), keep);
    QVERIFY(endpoint.Start());
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));
    QCOMPARE(client.SendCommand("XQ"), kAck.repeated(2));
    QCOMPARE(client.SendCommand("?X"), kAck.repeated(2));
    QCOMPARE(client.Read(2), QByteArray("0\r"));
    // Unknown commands are counted whether or not the trace is kept, so this holds in both rows.
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.UnknownCommandCount(), 1, kTimeoutMs);

    QCOMPARE(endpoint.Trace().HostBytes(), keep ? QByteArray("XQ\r?X\r") : QByteArray());
    // Two commands of two characters give four acknowledgements, and only "?X" adds a reply.
    QCOMPARE(endpoint.Trace().ControllerBytes(), keep ? kAck.repeated(4) + "0\r" : QByteArray());
    QCOMPARE(endpoint.Trace().Notes().size(), keep ? 1 : 0);
}

void TestSimEndpoint::traceStreamsToItsFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("line.txt"));
    SimEndpoint endpoint(FastLine());
    QString error;
    // Set up before Start, so the file holds the trace from the first byte on.
    QVERIFY2(endpoint.Trace().StreamTo(path, &error), qPrintable(error));
    QVERIFY(endpoint.Start());
    TermiosClient client;
    QVERIFY(client.Open(endpoint.SlavePath()));
    client.SendCommand("?X");
    QCOMPARE(client.Read(2), QByteArray("0\r"));

    // On its way to the file while the line runs, not when it stops.
    auto fileText = [&path] {
        // A file that cannot be opened reads as empty text, which lets the polling below simply
        // try again.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    };
    // 30 0D is the reply "0\r", the last thing sent in this exchange. Once it is in the file, the
    // file must match the trace in memory in full.
    QTRY_VERIFY_WITH_TIMEOUT(fileText().contains(QLatin1String("C>H  30 0D")), kTimeoutMs);
    QCOMPARE(fileText(), endpoint.Trace().ToText());

    // A burst that nothing has closed yet reaches the file when the endpoint stops.
    endpoint.Faults().InjectStray("ZZ");
    QCOMPARE(client.Read(2), QByteArray("ZZ"));
    // The two stray bytes have no later traffic behind them to end their burst, so it is Stop that
    // has to write them out. Reading the file before this could miss them.
    endpoint.Stop();
    const QString text = fileText();
    QCOMPARE(text, endpoint.Trace().ToText());
    QVERIFY(text.contains(QLatin1String("H>C  3F ")));
    QVERIFY(text.contains(QLatin1String("C>H  3E 0D")));
    QVERIFY(text.contains(QLatin1String("C>H  30 0D")));
    // The last line must be the stray burst, in hex and as text, complete with its line end.
    QVERIFY(text.endsWith(QLatin1String("C>H  5A 5A                   ZZ\n")));
    QVERIFY(endpoint.Trace().StreamError().isEmpty());
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSimEndpoint)
#include "tst_sim_endpoint.moc"
