// Command texts, status decoding and the reading of the position reply, as data.

#include "console/CommandText.h"
#include "plain/LineProtocol.h"
#include "plain/PositionReply.h"

#include <QtTest>

// Qt Test runs each test slot once for every row of the slot with the same name and _data, so a
// new case is normally just a new row.
class TestCommandText : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    // Sharing the rows means that a command added to the table has its letters checked as well.
    void commandLettersAreDeclared_data() { commands_data(); }
    void commandLettersAreDeclared();
    void statusByte_data();
    void statusByte();
    void positionReply_data();
    void positionReply();
};

// The rows call the builders while the table is being filled, so the test slots see only finished
// strings.
void TestCommandText::commands_data()
{
    using namespace KorvoCommand;
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");
    QTest::newRow("axis selection X") << AxisSelection("X") << "X";
    QTest::newRow("status query Y") << StatusQuery("Y") << "%Y";
    QTest::newRow("position query X") << PositionQuery("X") << "?X";
    QTest::newRow("set position 250") << SetPosition("X", 250) << "XS250";
    // A negative position is written as L and the magnitude, with no minus sign: -250 becomes
    // L250.
    QTest::newRow("set position -250") << SetPosition("X", -250) << "XSL250";
    QTest::newRow("set position 0") << SetPosition("X", 0) << "XS0";
    QTest::newRow("set position -1") << SetPosition("Y", -1) << "YSL1";
    QTest::newRow("set position max") << SetPosition("X", 9999999) << "XS9999999";
    QTest::newRow("set position min") << SetPosition("X", -9999999) << "XSL9999999";
    // The magnitude 2147483648 is one more than an int holds, so negating the value as an int
    // would overflow; this row requires all its digits.
    QTest::newRow("set position int min") << SetPosition("X", std::numeric_limits<int>::min()) << "XSL2147483648";
    // With no bound given, the distance after P is 9999999. The three speed arguments follow L, R
    // and F in order, and the ending is UG for plus, DG for minus.
    QTest::newRow("continuous plus") << ContinuousMove("X", true, 100, 200, 2000) << "XP9999999L100R200F2000UG";
    QTest::newRow("continuous minus") << ContinuousMove("Y", false, 0, 999, 16000) << "YP9999999L0R999F16000DG";
    // The optional last argument takes the place of 9999999 as the distance.
    QTest::newRow("continuous bounded") << ContinuousMove("X", true, 100, 200, 2000, 4000) << "XP4000L100R200F2000UG";
    // The first 100 is the distance after P and the second the value after L; the step plus row
    // uses different numbers, which would show the two swapped.
    QTest::newRow("step minus") << StepMove("X", false, 100, 100, 200, 2000) << "XP100L100R200F2000DG";
    QTest::newRow("step plus") << StepMove("Y", true, 9999999, 1, 0, 1) << "YP9999999L1R0F1UG";
    QTest::newRow("speed profile") << SpeedProfile("X", 100, 200, 2000) << "XL100R200F2000";
    QTest::newRow("origin return") << OriginReturn("X") << "XO";
    QTest::newRow("stop") << Stop() << "E";
}

void TestCommandText::commands()
{
    QFETCH(QString, built);
    QFETCH(QString, expected);
    QCOMPARE(built, expected);
}

// Every letter a command carries besides its axis is one that LineProtocol.h declares, which
// its compile-time check keeps apart from the axis letters.
void TestCommandText::commandLettersAreDeclared()
{
    QFETCH(QString, built);
    const QByteArray command = built.toLatin1();
    // A leading command character moves the axis to the second place: "%Y" has it at 1, "XS250" at
    // 0. For "E" the index is 1, equal to the size, so there is no axis to check and the loop
    // below does not run.
    const int axisAt = KorvoLine::IsCommandCharacter(command[0]) ? 1 : 0;
    if (axisAt < command.size())
        QVERIFY2(KorvoAxes::IsAxisLetter(command[axisAt]), command);
    for (int i = axisAt + 1; i < command.size(); ++i) {
        const char c = command[i];
        // Digits are the numbers' own and need no declaration; anything else after the axis, such
        // as S and L in "XSL250", must be a declared letter.
        QVERIFY2((c >= '0' && c <= '9') || KorvoLine::IsCommandCharacter(c),
                 qPrintable(QStringLiteral("'%1' of %2 is not among KorvoLine::kCommandLetters")
                                .arg(QString(QLatin1Char(c)), QString::fromLatin1(command))));
    }
}

// The rows fix the order in which the bits are judged: 0x80 moving, then 0x10 and 0x08 together,
// then each of those alone, then 0x40 origin, and stopped when none of them is set.
void TestCommandText::statusByte_data()
{
    QTest::addColumn<int>("statusByte");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0x80 moving") << 0x80 << 1 << "On moving";
    // 0x98 is 0x80 + 0x10 + 0x08, so the moving bit has to be looked at before the pair that means
    // an unavailable axis.
    QTest::newRow("0x98 moving beats both limits") << 0x98 << 1 << "On moving";
    QTest::newRow("0x90 moving at CW limit") << 0x90 << 1 << "On moving";
    // 0x10 and 0x08 together are a meaning of their own, not two limits at once, so the pair must
    // be tested before either bit alone.
    QTest::newRow("0x18 axis unavailable") << 0x18 << 10 << "The axis cannot be selected.";
    QTest::newRow("0x58 axis unavailable beats origin") << 0x58 << 10 << "The axis cannot be selected.";
    QTest::newRow("0x10 CW limit") << 0x10 << 2 << "CW limit detection";
    QTest::newRow("0x50 CW limit beats origin") << 0x50 << 2 << "CW limit detection";
    QTest::newRow("0x08 CCW limit") << 0x08 << 3 << "CCW limit detection";
    QTest::newRow("0x48 CCW limit beats origin") << 0x48 << 3 << "CCW limit detection";
    // 0x0D is 0x08 + 0x04 + 0x01, and only 0x08 counts, so a stray carriage return taken as a
    // status reads as the CCW limit.
    QTest::newRow("0x0D carriage return alone") << 0x0D << 3 << "CCW limit detection";
    QTest::newRow("0x40 origin") << 0x40 << 4 << "Origin position";
    QTest::newRow("0x00 stopped") << 0x00 << 0 << "Stop";
    // 0x27 is 0x20 + 0x04 + 0x02 + 0x01, none of which changes the result.
    QTest::newRow("0x27 unexamined bits") << 0x27 << 0 << "Stop";
}

void TestCommandText::statusByte()
{
    QFETCH(int, statusByte);
    QFETCH(int, code);
    QFETCH(QString, text);
    const DecodedStatus status = DecodeStatusByte(static_cast<unsigned char>(statusByte));
    QCOMPARE(status.code, code);
    QCOMPARE(status.text, text);
}

// valid tells whether the console's reading gives a position at all; digits is the count that the
// shared reading reports, even for a number too large to use.
void TestCommandText::positionReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("position");
    QTest::newRow("negative") << QByteArray("-120\r") << 3 << true << -120;
    QTest::newRow("leading blanks") << QByteArray("  56\r") << 2 << true << 56;
    QTest::newRow("every kind of blank") << QByteArray(" \t\n\v\f\r9\r") << 1 << true << 9;
    QTest::newRow("plus sign") << QByteArray("+7\r") << 1 << true << 7;
    QTest::newRow("digits then letters") << QByteArray("12AB\r") << 2 << true << 12;
    // Blanks are skipped before the sign but not after it, so reading stops with no digits and the
    // result is 0, not -5.
    QTest::newRow("a blank between sign and digits") << QByteArray("- 5\r") << 0 << true << 0;
    QTest::newRow("carriage return alone") << QByteArray("\r") << 0 << true << 0;
    QTest::newRow("nothing at all") << QByteArray() << 0 << true << 0;
    QTest::newRow("letters only") << QByteArray("AB\r") << 0 << true << 0;
    QTest::newRow("sign only") << QByteArray("-\r") << 0 << true << 0;
    QTest::newRow("int max") << QByteArray("2147483647\r") << 10 << true << 2147483647;
    // The literal is a long long because 2147483648 does not fit an int before the minus is
    // applied.
    QTest::newRow("int min") << QByteArray("-2147483648\r") << 10 << true << int(-2147483648LL);
    // Out of range still counts 10 digits, which keeps it apart from a reply without digits: that
    // one is valid and 0, this one has no position.
    QTest::newRow("one past int max") << QByteArray("2147483648\r") << 10 << false << 0;
    QTest::newRow("one past int min") << QByteArray("-2147483649\r") << 10 << false << 0;
    QTest::newRow("twenty digits") << QByteArray("12345678901234567890\r") << 20 << false << 0;
}

// The one reading of the reply, which the guardian takes as it is, and the console's use of it,
// where a reply with no digits is the position 0.
void TestCommandText::positionReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, digits);
    QFETCH(bool, valid);
    QFETCH(int, position);
    const KorvoLine::PositionReply read =
        KorvoLine::ReadPositionReply(std::string_view(reply.constData(), size_t(reply.size())));
    QCOMPARE(read.digits, digits);
    // The shared reading has a counter only when there are digits and they fit. For "\r" valid is
    // true but digits is 0, so no counter is expected here, while the console's reading below must
    // give 0.
    QCOMPARE(read.counter.has_value(), valid && digits > 0);
    if (read.counter)
        QCOMPARE(*read.counter, position);
    const std::optional<int> parsed = ParsePositionReply(reply);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, position);
}

// The moc output is included after this because the Q_OBJECT class is declared in a .cpp file, not
// in a header.
QTEST_MAIN(TestCommandText)
#include "tst_commandtext.moc"
