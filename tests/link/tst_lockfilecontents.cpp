// The one reading of a lock file's contents, which the serial control and the guardian share: a
// table of every form the programs that write lock files use, and of what names no process.

#include "plain/LockFileContents.h"

#include <QtTest>

#include <cstring>

using Form = LockFileContents::Holder::Form;
// Registers Form with Qt's meta-type system, which lets the "form" column carry it from
// addColumn() to QFETCH.
Q_DECLARE_METATYPE(Form)

namespace {
// Copies the int as it lies in memory, so the byte order is the machine's own: with a four-byte
// int, 4321 (0x10E1) becomes E1 10 00 00 on a little-endian machine.
QByteArray Binary(int pid)
{
    QByteArray bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}
} // namespace

class TestLockFileContents : public QObject
{
    Q_OBJECT

private slots:
    void readHolder_data();
    void readHolder();
};

// The "end" column is the offset just past the PID's last digit: six blanks and four digits give
// 10 for the padded form, "4321" gives 4. Rows that name no holder fill pid, form and end only
// because a row needs every column.
void TestLockFileContents::readHolder_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("named");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<Form>("form");
    QTest::addColumn<int>("end");

    QTest::newRow("UUCP: ten characters, program, host")
        << QByteArray("      4321\nminicom\nhost\n") << true << qint64(4321) << Form::Padded << 10;
    QTest::newRow("Qt: PID, program, host, more")
        << QByteArray("4321\nkorvo-console\nhost\nmachine\n") << true << qint64(4321) << Form::Text << 4;
    QTest::newRow("the PID alone, no new line") << QByteArray("4321") << true << qint64(4321) << Form::Text << 4;
    QTest::newRow("the PID and a blank") << QByteArray("4321 cu\n") << true << qint64(4321) << Form::Text << 4;
    QTest::newRow("binary int") << Binary(4321) << true << qint64(4321) << Form::Binary << 4;
    // Four bytes that read as text are text.
    QTest::newRow("four digits are text, not binary") << QByteArray("1234") << true << qint64(1234) << Form::Text << 4;
    // Twenty digits, where the largest long long has nineteen: the overflow must give no holder,
    // not a wrapped or clamped PID.
    QTest::newRow("beyond a long long") << QByteArray("99999999999999999999\n") << false << qint64(0) << Form::Text
                                        << 0;
    QTest::newRow("the PID in the first KiB")
        << QByteArray("4321\n") + QByteArray(2000, 'x') << true << qint64(4321) << Form::Text << 4;
    QTest::newRow("empty") << QByteArray() << false << qint64(0) << Form::Text << 0;
    QTest::newRow("zero") << QByteArray("0\n") << false << qint64(0) << Form::Text << 0;
    QTest::newRow("blanks only") << QByteArray("          \n") << false << qint64(0) << Form::Text << 0;
    QTest::newRow("a sign") << QByteArray("-4321\n") << false << qint64(0) << Form::Text << 0;
    QTest::newRow("digits then letters") << QByteArray("4321abc\n") << false << qint64(0) << Form::Text << 0;
    QTest::newRow("a tab before the PID") << QByteArray("\t4321\n") << false << qint64(0) << Form::Text << 0;
    QTest::newRow("binary zero") << Binary(0) << false << qint64(0) << Form::Binary << 0;
    QTest::newRow("binary negative") << Binary(-5) << false << qint64(0) << Form::Binary << 0;
    // One byte more than a four-byte int, so the binary form cannot apply either.
    QTest::newRow("five bytes of no text")
        << QByteArray("\x01\x02\x03\x04\x05", 5) << false << qint64(0) << Form::Text << 0;
}

void TestLockFileContents::readHolder()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, named);
    QFETCH(qint64, pid);
    QFETCH(Form, form);
    QFETCH(int, end);

    // The view takes an explicit size, because Binary(4321) contains zero bytes that would end a C
    // string early. It borrows from contents, which outlives the call.
    const std::optional<LockFileContents::Holder> holder =
        LockFileContents::ReadHolder(std::string_view(contents.constData(), size_t(contents.size())));
    // Compared before the early return, so a holder that is wrongly missing still fails the row.
    QCOMPARE(holder.has_value(), named);
    if (!holder)
        return;
    QCOMPARE(qint64(holder->pid), pid);
    QCOMPARE(holder->form, form);
    QCOMPARE(int(holder->end), end);
}

QTEST_GUILESS_MAIN(TestLockFileContents)
#include "tst_lockfilecontents.moc"
