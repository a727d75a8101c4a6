/*
 * Drives a CMSComm control against pseudo-terminals: the control opens the slave end as its serial
 * device, while the test plays the far end through Pty, writing, reading or hanging up. Most tests
 * follow one path: create a Pty, map a port number to its slave path, open, then compare what the
 * control reports with what the line shows. A port has to be mapped before it is opened. The tests
 * of refused openings put a lock, a file mode or a second program in the way first, and the tests
 * of a lost line destroy the Pty while the control has it open.
 */
#include "tests/link/PtyFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

// Needed for the "error" column of openFailures and the "field" column of rawWhateverTheLineHeld,
// whose values travel from the data function to QFETCH as these types.
Q_DECLARE_METATYPE(CommOpenError)
Q_DECLARE_METATYPE(tcflag_t termios::*)

// Who holds the device before the control under test tries to open it.
enum class Holder { Control, ExclusiveOpen, Flock };
Q_DECLARE_METATYPE(Holder)

#define QVERIFY_OPENS(comm)                                                                                            \
    do {                                                                                                               \
        const CommOpenResult opened_ = (comm).SetPortOpen(true);                                                       \
        QVERIFY2(opened_.ok(), qPrintable(opened_.text));                                                              \
    } while (false)

namespace {

// Waits for the control the way the transport does, in short slices and without the event loop,
// until count bytes are waiting or the time is up.
short CountAfterWaits(CMSComm& comm, short count)
{
    // One deadline covers all the slices, so input that trickles in cannot stretch the wait beyond
    // kTimeoutMs.
    const QDeadlineTimer deadline(kTimeoutMs);
    while (comm.GetInBufferCount() < count && !deadline.hasExpired())
        comm.WaitForInput(std::chrono::milliseconds(20));
    // Returns the count itself, not success or failure, so that a caller's QCOMPARE shows how many
    // bytes came. It can be above the count asked for if more arrived.
    return comm.GetInBufferCount();
}

// Gives the 256 bytes 0x00 to 0xFF in rising order. The counter is an int because a char could
// never reach 256 and the loop would not end.
QByteArray AllByteValues()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// the table for the slot of the same name, which then runs once for each row.
class TestMSComm : public QObject
{
    Q_OBJECT

private slots:
    void closedPortRefusesEverything();
    void settingsText_data();
    void settingsText();
    void settingsApplied_data();
    void settingsApplied();
    void rawWhateverTheLineHeld_data();
    void rawWhateverTheLineHeld();
    void outputReachesTheLineByteByByte();
    void inputArrivesInOrder();
    void inputLenLimitsARead();
    void inBufferCountStopsAt32767();
    void emptyingDiscardsWaitingBytes();
    void reopeningDiscardsWhatArrived();
    void switchingPortsReleasesTheFirst();
    void openFailures_data();
    void openFailures();
    void invalidPortNumber_data();
    void invalidPortNumber();
    void permissionDenied_data();
    void permissionDenied();
    void busy_data();
    void busy();
    void stuckLineFailsAWrite();
    void lineLost_data();
    void lineLost();
    void lineLostWhileIdle();
    void lineLostInAnOperationIsNotToldAsIdle();
};

// Checks the answers of a control that was never opened: counts are zero, input is empty, and
// writing, emptying and waiting fail. The wait of -1 must come back at once, although Qt's own
// wait functions take -1 to mean no time limit.
void TestMSComm::closedPortRefusesEverything()
{
    CMSComm comm;
    QVERIFY(!comm.GetPortOpen());
    QCOMPARE(comm.GetLineState(), CommLineState::Closed);
    QCOMPARE(comm.GetInBufferCount(), short(0));
    QVERIFY(comm.GetInput().isEmpty());
    QVERIFY(!comm.SetInBufferCount(0));
    QVERIFY(!comm.SetOutput("X"));
    QVERIFY(!comm.WaitForInput(std::chrono::milliseconds(-1)));

    // Closing a port that is already closed counts as success and gives no text to show.
    const CommOpenResult closing = comm.SetPortOpen(false);
    QVERIFY(closing.ok());
    QVERIFY(closing.text.isEmpty());
    QCOMPARE(comm.GetLineState(), CommLineState::Closed);
}

void TestMSComm::settingsText_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("the console's") << "9600,N,8,1" << true;
    QTest::newRow("even, 7 bits, 2 stops") << "19200,E,7,2" << true;
    QTest::newRow("odd, lower case") << "2400,o,8,1" << true;
    QTest::newRow("mark") << "9600,M,8,1" << true;
    QTest::newRow("space, 5 bits") << "1200,S,5,1" << true;
    QTest::newRow("115200") << "115200,N,8,1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("baud only") << "9600" << false;
    QTest::newRow("three fields") << "9600,N,8" << false;
    QTest::newRow("five fields") << "9600,N,8,1,1" << false;
    QTest::newRow("trailing comma") << "9600,N,8,1," << false;
    // Blanks are not trimmed: the field " N" is no parity letter.
    QTest::newRow("blank inside") << "9600, N,8,1" << false;
    QTest::newRow("baud not a number") << "fast,N,8,1" << false;
    QTest::newRow("baud zero") << "0,N,8,1" << false;
    QTest::newRow("baud signed") << "+9600,N,8,1" << false;
    QTest::newRow("baud negative") << "-9600,N,8,1" << false;
    // 99999999999 does not fit a 32-bit int, whose largest value is 2147483647, so this row covers
    // a number that overflows while it is being read.
    QTest::newRow("baud too large") << "99999999999,N,8,1" << false;
    QTest::newRow("unknown parity") << "9600,X,8,1" << false;
    QTest::newRow("parity word") << "9600,None,8,1" << false;
    QTest::newRow("4 data bits") << "9600,N,4,1" << false;
    QTest::newRow("9 data bits") << "9600,N,9,1" << false;
    QTest::newRow("1.5 stop bits") << "9600,N,8,1.5" << false;
    QTest::newRow("3 stop bits") << "9600,N,8,3" << false;
}

// Works on a closed control, so only the reading of the text is tested. The accepted 4800 comes
// first to make a refusal visible: after "9600,N,9,1" is turned down the settings must still be
// "4800,N,8,1", neither the refused text nor the default 9600. An accepted text is given back
// exactly as it was set, so "2400,o,8,1" keeps its lower-case letter.
void TestMSComm::settingsText()
{
    QFETCH(QString, settings);
    QFETCH(bool, accepted);

    CMSComm comm;
    QCOMPARE(comm.GetSettings(), QStringLiteral("9600,N,8,1"));
    QVERIFY(comm.SetSettings(QStringLiteral("4800,N,8,1")));
    QCOMPARE(comm.SetSettings(settings), accepted);
    QCOMPARE(comm.GetSettings(), accepted ? settings : QStringLiteral("4800,N,8,1"));
}

void TestMSComm::settingsApplied_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("parity");
    QTest::addColumn<bool>("twoStopBits");

    // The pty driver forces 8 data bits without parity on its slaves whatever is asked for, so
    // only the speed and the stop bits can tell settings apart here.
    QTest::newRow("9600,N,8,1") << "9600,N,8,1" << int(B9600) << int(CS8) << false << false;
    // B19200 is the termios constant, the form in which cfgetispeed() reports a speed. The casts
    // to int give QCOMPARE the same type on both sides.
    QTest::newRow("19200,N,8,2") << "19200,N,8,2" << int(B19200) << int(CS8) << false << true;
    QTest::newRow("2400,N,8,1") << "2400,N,8,1" << int(B2400) << int(CS8) << false << false;
}

// Sets the settings before the opening, then reads the line's state from the pty and not from the
// control, so that it shows what really reached the driver.
void TestMSComm::settingsApplied()
{
    QFETCH(QString, settings);
    QFETCH(int, speed);
    QFETCH(int, size);
    QFETCH(bool, parity);
    QFETCH(bool, twoStopBits);

    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY(comm.SetSettings(settings));

    const CommOpenResult opening = comm.SetPortOpen(true);
    QVERIFY2(opening.ok(), qPrintable(opening.text));
    QCOMPARE(opening.device, pty.SlavePath());
    QVERIFY(opening.text.isEmpty());
    QVERIFY(comm.GetPortOpen());
    QCOMPARE(comm.GetLineState(), CommLineState::Open);
    QCOMPARE(comm.GetDevice(), pty.SlavePath());

    const termios line = pty.SlaveTermios();
    QCOMPARE(int(cfgetispeed(&line)), speed);
    QCOMPARE(int(cfgetospeed(&line)), speed);
    QCOMPARE(int(line.c_cflag & CSIZE), size);
    QCOMPARE(bool(line.c_cflag & PARENB), parity);
    QCOMPARE(bool(line.c_cflag & CSTOPB), twoStopBits);
    // CREAD lets the line receive at all, and CLOCAL makes it ignore the modem control lines, so
    // that a cable without carrier detect still works.
    QVERIFY(line.c_cflag & CREAD);
    QVERIFY(line.c_cflag & CLOCAL);
    QVERIFY(!(line.c_cflag & CRTSCTS));
    // With software flow control on, the driver would take the bytes 0x11 and 0x13 for itself and
    // they would never arrive as data.
    QVERIFY(!(line.c_iflag & (IXON | IXOFF)));
    // ICANON would hold input back until a line end, ECHO would send received bytes back to the
    // device, and ISIG would turn a byte such as 0x03 into a signal.
    QVERIFY(!(line.c_lflag & (ICANON | ECHO | ISIG)));
}

void TestMSComm::rawWhateverTheLineHeld_data()
{
    // Flags another program may have left on the line, which cfmakeraw() leaves as it finds them
    // or which a raw line must not have; each row leaves one.
    QTest::addColumn<tcflag_t termios::*>("field");
    // A row names the termios member by pointer and the bits within it, so one test body can set
    // and check a flag in c_iflag, c_oflag, c_lflag or c_cflag.
    QTest::addColumn<tcflag_t>("flag");
    QTest::newRow("INPCK") << &termios::c_iflag << tcflag_t(INPCK);
    QTest::newRow("IGNPAR") << &termios::c_iflag << tcflag_t(IGNPAR);
    QTest::newRow("IUCLC") << &termios::c_iflag << tcflag_t(IUCLC);
    QTest::newRow("IXOFF") << &termios::c_iflag << tcflag_t(IXOFF);
    QTest::newRow("IXANY") << &termios::c_iflag << tcflag_t(IXANY);
    QTest::newRow("IMAXBEL") << &termios::c_iflag << tcflag_t(IMAXBEL);
    QTest::newRow("ICRNL") << &termios::c_iflag << tcflag_t(ICRNL);
    QTest::newRow("OPOST and ONLCR") << &termios::c_oflag << tcflag_t(OPOST | ONLCR);
    QTest::newRow("OLCUC") << &termios::c_oflag << tcflag_t(OLCUC);
    QTest::newRow("XCASE") << &termios::c_lflag << tcflag_t(XCASE);
    QTest::newRow("ECHOE") << &termios::c_lflag << tcflag_t(ECHOE);
    QTest::newRow("TOSTOP") << &termios::c_lflag << tcflag_t(TOSTOP);
    QTest::newRow("ICANON and ECHO") << &termios::c_lflag << tcflag_t(ICANON | ECHO);
    QTest::newRow("CRTSCTS") << &termios::c_cflag << tcflag_t(CRTSCTS);
}

// The line is raw 8N1 after the opening whatever it held before, and on closing holds again
// what the opening found there.
void TestMSComm::rawWhateverTheLineHeld()
{
    QFETCH(tcflag_t termios::*, field);
    QFETCH(tcflag_t, flag);

    Pty pty;
    QVERIFY(pty.IsValid());
    // Adds the row's flag to what the pty already has, before the control touches the line.
    termios left = pty.SlaveTermios();
    left.*field |= flag;
    QVERIFY(pty.SetSlaveTermios(left));
    const termios found = pty.SlaveTermios();
    // A driver may drop a flag it does not support. Reading the state back proves that the flag
    // really was on the line; without this the check after the opening could pass with nothing to
    // clear.
    QCOMPARE(found.*field & flag, flag);

    CMSComm comm;
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY_OPENS(comm);
    const termios line = pty.SlaveTermios();
    QCOMPARE(line.*field & flag, tcflag_t(0));
    QCOMPARE(line.c_iflag, tcflag_t(0));
    QCOMPARE(line.c_oflag, tcflag_t(0));
    QCOMPARE(line.c_lflag, tcflag_t(0));
    // Masked, because on Linux c_cflag also holds the speed bits. The speed is compared on its own
    // below.
    QCOMPARE(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD), tcflag_t(CS8 | CLOCAL | CREAD));
    QCOMPARE(int(cfgetispeed(&line)), int(B9600));

    // The comparison is with found and not with left: found is what the driver really held when
    // the control opened the line, and so what closing has to put back.
    comm.SetPortOpen(false);
    const termios restored = pty.SlaveTermios();
    QCOMPARE(restored.c_iflag, found.c_iflag);
    QCOMPARE(restored.c_oflag, found.c_oflag);
    QCOMPARE(restored.c_lflag, found.c_lflag);
    QCOMPARE(restored.c_cflag, found.c_cflag);
    QCOMPARE(int(cfgetispeed(&restored)), int(cfgetispeed(&found)));
    // The control characters are compared too, because a raw line uses two of them, VMIN and
    // VTIME, to say when a read returns. A program that uses the line next would inherit changed
    // values.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(restored.c_cc), sizeof restored.c_cc),
             QByteArray(reinterpret_cast<const char*>(found.c_cc), sizeof found.c_cc));
}

// Checks output one byte at a time, then all byte values in one call, then nothing at all.
void TestMSComm::outputReachesTheLineByteByByte()
{
    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY_OPENS(comm);

    // No event loop runs here, as in an exchange: each byte must be on the line when Output returns.
    const QByteArray command = QByteArrayLiteral("XP100L100R200F2000UG\r");
    // The far end reads each byte before the next one is sent, so a control that kept bytes back
    // for a later call would fail at the first one.
    for (char byte : command) {
        QVERIFY(comm.SetOutput(QByteArray(1, byte)));
        QCOMPARE(pty.Read(1), QByteArray(1, byte));
    }

    // Output processing would show here: with OPOST and ONLCR on, the single byte 0x0A would reach
    // the far end as 0x0D 0x0A and shift all that follows.
    const QByteArray every = AllByteValues();
    QVERIFY(comm.SetOutput(every));
    QCOMPARE(pty.Read(every.size()), every);

    // Writing no bytes is a success, and must not be taken for a write that failed.
    QVERIFY(comm.SetOutput(QByteArray()));
    QVERIFY(comm.GetPortOpen());
}

void TestMSComm::inputArrivesInOrder()
{
    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY_OPENS(comm);
    QCOMPARE(comm.GetInBufferCount(), short(0));
    QVERIFY(comm.GetInput().isEmpty());

    // Nothing has been sent yet, so a zero, a negative and a short wait all end in false. The
    // check after them matters: a wait that runs out says nothing about the line and must leave
    // the port open.
    QVERIFY(!comm.WaitForInput(std::chrono::milliseconds(0)));
    QVERIFY(!comm.WaitForInput(std::chrono::milliseconds(-1)));
    QVERIFY(!comm.WaitForInput(std::chrono::milliseconds(30)));
    QVERIFY(comm.GetPortOpen());

    QVERIFY(pty.Write(">\r"));
    // WaitForInput may return as soon as the first byte is there. The count is therefore waited
    // for separately, since ">" and the carriage return need not arrive together.
    QVERIFY(comm.WaitForInput(std::chrono::milliseconds(kTimeoutMs)));
    QCOMPARE(CountAfterWaits(comm, 2), short(2));
    QCOMPARE(comm.GetInput(), QByteArrayLiteral(">\r"));
    QCOMPARE(comm.GetInBufferCount(), short(0));
    QVERIFY(comm.GetInput().isEmpty());

    // Flow-control, end-of-file and line-editing characters among them: all arrive untouched.
    const QByteArray every = AllByteValues();
    QVERIFY(pty.Write(every));
    QCOMPARE(CountAfterWaits(comm, short(every.size())), short(every.size()));
    QCOMPARE(comm.GetInput(), every);
    QCOMPARE(comm.GetInBufferCount(), short(0));
}

// A limit of 2 takes "ab" out of "abcde" and leaves three bytes waiting in order. A limit of 0
// means no limit, so the next read takes all of "cde".
void TestMSComm::inputLenLimitsARead()
{
    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY_OPENS(comm);

    QVERIFY(pty.Write("abcde"));
    QCOMPARE(CountAfterWaits(comm, 5), short(5));
    comm.SetInputLen(2);
    QCOMPARE(comm.GetInput(), QByteArrayLiteral("ab"));
    QCOMPARE(comm.GetInBufferCount(), short(3));
    comm.SetInputLen(0);
    QCOMPARE(comm.GetInput(), QByteArrayLiteral("cde"));
}

// The count is a short, so it has to stop at 32767: 40000 waiting bytes put into a short unchecked
// would show as -25536. The bytes above the limit are not lost, only not counted, and the reads at
// the end must bring them all.
void TestMSComm::inBufferCountStopsAt32767()
{
    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY_OPENS(comm);

    // More than the pseudo-terminal holds at once: written as it makes room.
    QByteArray sent;
    const QByteArray block(4096, 'k');
    const QDeadlineTimer deadline(kTimeoutMs);
    while (sent.size() < 40000 && !deadline.hasExpired()) {
        // WriteSome() may take only part of a block, and only the part taken is added to sent,
        // which keeps sent equal to what went into the line. If whole blocks are taken, nine of
        // 4096 bytes make 36864 and the tenth is cut to 3136.
        sent.append(block.left(pty.WriteSome(block.left(40000 - sent.size()))));
        // Waiting lets the control move bytes from the driver into its own buffer, which makes
        // room in the pty for the next block.
        comm.WaitForInput(std::chrono::milliseconds(20));
    }
    QCOMPARE(sent.size(), 40000);
    // The count reaches 32767 before all 40000 bytes need to have been taken in, and stays there
    // as the rest arrive, so an exact comparison holds either way.
    QCOMPARE(CountAfterWaits(comm, 32767), short(32767));

    QByteArray received;
    // Runs on the same deadline as the writing loop. Several reads may be needed, as the last
    // bytes can still be on their way when the first read is made.
    while (received.size() < sent.size() && !deadline.hasExpired()) {
        received.append(comm.GetInput());
        comm.WaitForInput(std::chrono::milliseconds(20));
    }
    QCOMPARE(received, sent);
}

void TestMSComm::emptyingDiscardsWaitingBytes()
{
    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY_OPENS(comm);

    // Some bytes taken into Qt's buffer, some still with the driver.
    QVERIFY(pty.Write("abc"));
    QCOMPARE(CountAfterWaits(comm, 3), short(3));
    QVERIFY(pty.Write("def"));

    // Only 0 is a valid value to set: the call empties the buffer and cannot choose a length. The
    // refused 5 comes first, and the emptying after it must still work.
    QVERIFY(!comm.SetInBufferCount(5));
    QVERIFY(comm.SetInBufferCount(0));
    QCOMPARE(comm.GetInBufferCount(), short(0));
    QVERIFY(comm.GetInput().isEmpty());

    // Bytes of "def" that had survived in the driver would come out ahead of these, so reading
    // exactly "xyz" shows that both places were emptied.
    QVERIFY(pty.Write("xyz"));
    QCOMPARE(CountAfterWaits(comm, 3), short(3));
    QCOMPARE(comm.GetInput(), QByteArrayLiteral("xyz"));
}

// Opening a port that is already open starts afresh and is no error. "stale" has been counted, so
// the control has seen it; "older" is written without waiting and may still be with the driver.
// Neither may appear after the reopening.
void TestMSComm::reopeningDiscardsWhatArrived()
{
    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY_OPENS(comm);

    QVERIFY(pty.Write("stale"));
    QCOMPARE(CountAfterWaits(comm, 5), short(5));
    QVERIFY(pty.Write("older"));

    const CommOpenResult reopening = comm.SetPortOpen(true);
    QVERIFY2(reopening.ok(), qPrintable(reopening.text));
    QVERIFY(comm.GetPortOpen());
    QCOMPARE(comm.GetInBufferCount(), short(0));

    QVERIFY(pty.Write("new"));
    QCOMPARE(CountAfterWaits(comm, 3), short(3));
    QCOMPARE(comm.GetInput(), QByteArrayLiteral("new"));
    // Output is tried as well, since the reopening must leave a line that works in both
    // directions.
    QVERIFY(comm.SetOutput("ok"));
    QCOMPARE(pty.Read(2), QByteArrayLiteral("ok"));
}

void TestMSComm::switchingPortsReleasesTheFirst()
{
    Pty first;
    Pty second;
    QVERIFY(first.IsValid());
    QVERIFY(second.IsValid());
    CMSComm comm;
    MapPort(comm, 1, first.SlavePath());
    MapPort(comm, 2, second.SlavePath());
    // Port 2 was mapped last, so port 1 is chosen explicitly before the first opening.
    comm.SetCommPort(1);
    QVERIFY_OPENS(comm);
    // The first port is not closed by hand: opening with another port number has to let go of the
    // old device by itself.
    comm.SetCommPort(2);
    QVERIFY_OPENS(comm);
    QCOMPARE(comm.GetDevice(), second.SlavePath());

    QVERIFY(comm.SetOutput("2"));
    QCOMPARE(second.Read(1), QByteArrayLiteral("2"));

    // The first control is still alive and open on the second device here. Had it kept its hold on
    // the first one, this opening would be refused as busy, as busy() shows for two controls in
    // one process.
    CMSComm other;
    MapPort(other, 1, first.SlavePath());
    const CommOpenResult opening = other.SetPortOpen(true);
    QVERIFY2(opening.ok(), qPrintable(opening.text));
}

void TestMSComm::openFailures_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<CommOpenError>("error");
    QTest::addColumn<QString>("what");

    // Static, because the rows are used after this function has returned: a local directory would
    // be removed on return, and the rows for the regular file and the directory would then find no
    // such path.
    static QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString regular = scratch.filePath(QStringLiteral("regular"));
    QFile file(regular);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("9600,N,8,1\n");
    file.close();

    QTest::newRow("nonexistent path") << scratch.filePath(QStringLiteral("ttyS9")) << CommOpenError::NoSuchDevice
                                      << "no such device";
    // A path that goes through a regular file fails with ENOTDIR where a missing name gives
    // ENOENT. Both have to be told as the same error.
    QTest::newRow("under a regular file")
        << regular + QStringLiteral("/tty") << CommOpenError::NoSuchDevice << "no such device";
    QTest::newRow("regular file") << regular << CommOpenError::NotATty << "not a serial device";
    // A character device that exists and opens, but is no terminal: being a device file is not
    // enough.
    QTest::newRow("/dev/null") << "/dev/null" << CommOpenError::NotATty << "not a serial device";
    QTest::newRow("directory") << scratch.path() << CommOpenError::NotATty << "not a serial device";
}

// Opens a good port first and then a bad one on the same control, so that the state after the
// failure can be checked. For the /dev/null row the text must read "/dev/null: not a serial
// device".
void TestMSComm::openFailures()
{
    QFETCH(QString, device);
    QFETCH(CommOpenError, error);
    QFETCH(QString, what);

    // A port that was open before is closed by the failed opening.
    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY_OPENS(comm);

    MapPort(comm, 2, device);
    const CommOpenResult opening = comm.SetPortOpen(true);
    QCOMPARE(opening.error, error);
    QVERIFY(!opening.ok());
    QCOMPARE(opening.device, device);
    QCOMPARE(opening.text, device + QStringLiteral(": ") + what);
    QVERIFY(!comm.GetPortOpen());
    QCOMPARE(comm.GetLineState(), CommLineState::Closed);
    // The control names the device that failed, not the one that was open before, so that a
    // message built from it points at the right path.
    QCOMPARE(comm.GetDevice(), device);
    QVERIFY(!comm.SetOutput("X"));
    QVERIFY(!comm.WaitForInput(std::chrono::milliseconds(10)));

    // A failed opening must not spoil the control: it can go back to the first device, which the
    // failure has released.
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY_OPENS(comm);
}

void TestMSComm::invalidPortNumber_data()
{
    QTest::addColumn<short>("port");

    QTest::newRow("0") << short(0);
    // The first number beyond the range, taken from kLastPort so that the row follows if the range
    // changes. The sum is an int and is cast back for the short column.
    QTest::newRow("the port after the last") << short(PortMap::kLastPort + 1);
    QTest::newRow("-1") << short(-1);
}

// No device belongs to such a number, so the result's device is empty and the text names the port
// instead: for 0 it starts with "port 0: no such port".
void TestMSComm::invalidPortNumber()
{
    QFETCH(short, port);

    CMSComm comm;
    comm.SetCommPort(port);
    const CommOpenResult opening = comm.SetPortOpen(true);
    QCOMPARE(opening.error, CommOpenError::NoSuchDevice);
    QVERIFY(opening.device.isEmpty());
    QCOMPARE(opening.text, QStringLiteral("port %1: no such port (%2)").arg(port).arg(PortMap::RangeText()));
    QVERIFY(!comm.GetPortOpen());
}

void TestMSComm::permissionDenied_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("advice");

    // An empty group leaves the ownership as it is. With mode 0600 joining a group would not help,
    // so the advice is the general one; the row with group dialout and mode 0660 expects the
    // advice to join that group.
    QTest::newRow("owner only") << QString() << 0600
                                << "ask for read and write access to the device "
                                   "(serial ports usually belong to the dialout group)";
    QTest::newRow("dialout group") << "dialout" << 0660 << "add your user to the dialout group";
}

// With root, the mode and group of the row are put on the slave device and a child without root
// tries to open it. Without root, the dialout row is skipped and the other row expects the general
// advice.
void TestMSComm::permissionDenied()
{
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(QString, advice);

    Pty pty;
    QVERIFY(pty.IsValid());
    const QByteArray path = pty.SlavePath().toLocal8Bit();
    const bool root = ::geteuid() == 0;

    if (!group.isEmpty()) {
        if (!root)
            QSKIP("giving the device to a group needs root");
        // The group is looked up by name because its number differs between machines, and a system
        // without it skips the row.
        const struct group* owner = ::getgrnam(group.toLocal8Bit().constData());
        if (!owner)
            QSKIP("no such group on this machine");
        QVERIFY(::chown(path.constData(), 0, owner->gr_gid) == 0);
    }
    // Root opens anything, so the opening runs as nobody; without root, the device is closed to
    // its owner instead.
    QVERIFY(::chmod(path.constData(), root ? mode_t(mode) : mode_t(0)) == 0);

    const ChildOpen opening = OpenInChild(pty.SlavePath(), root);
    // The child's result holds the error as a plain int, hence the cast of the enum value.
    QCOMPARE(opening.error, int(CommOpenError::PermissionDenied));
    QCOMPARE(opening.text, pty.SlavePath() + QStringLiteral(": permission denied; ")
                               + (root ? advice
                                       : QStringLiteral("ask for read and write access to the device "
                                                        "(serial ports usually belong to the dialout group)")));
}

void TestMSComm::busy_data()
{
    // The four columns say who holds the device, whether the opener is a child process, whether
    // that child gives up root, and whether it uses a symbolic link in place of the device's own
    // path.
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<bool>("openerIsChild");
    QTest::addColumn<bool>("openerAsNobody");
    QTest::addColumn<bool>("throughLink");

    QTest::newRow("second control, same process") << Holder::Control << false << false << false;
    QTest::newRow("another program") << Holder::Control << true << false << false;
    QTest::newRow("another program, unprivileged") << Holder::Control << true << true << false;
    QTest::newRow("exclusive open, no lock file") << Holder::ExclusiveOpen << true << true << false;
    // Root passes an exclusive open; a lock file is keyed on one name of the device. A lock on
    // the device itself stops every opener under every name.
    QTest::newRow("flock, no lock file") << Holder::Flock << true << false << false;
    QTest::newRow("flock, no lock file, unprivileged") << Holder::Flock << true << true << false;
    QTest::newRow("second control through a symbolic link") << Holder::Control << false << false << true;
    QTest::newRow("another program through a symbolic link") << Holder::Control << true << false << true;
    QTest::newRow("flock, opened through a symbolic link") << Holder::Flock << true << false << true;
}

// Lets one holder take the device, tries to open it by the row's path, and checks the error and
// the text. Then the holder lets go and the same path must open, which shows that the refusal came
// from the holder and not from the path or its mode.
void TestMSComm::busy()
{
    QFETCH(Holder, holder);
    QFETCH(bool, openerIsChild);
    QFETCH(bool, openerAsNobody);
    QFETCH(bool, throughLink);

    Pty pty;
    QVERIFY(pty.IsValid());
    const QByteArray path = pty.SlavePath().toLocal8Bit();
    // Without root the child runs as the test's own user, whom TIOCEXCL stops just as well.
    const bool dropToNobody = openerAsNobody && ::geteuid() == 0;
    // Open to everybody, so that a child running as nobody is stopped by the holder. With a
    // stricter mode it would get PermissionDenied where the row expects Busy.
    QVERIFY(::chmod(path.constData(), 0666) == 0);
    QTemporaryDir links;
    QVERIFY(links.isValid());
    const QString link = links.filePath(QStringLiteral("by-id-link"));
    QVERIFY(QFile::link(pty.SlavePath(), link));
    const QString openerPath = throughLink ? link : pty.SlavePath();

    CMSComm control;
    int other = -1;
    // The QVERIFY and QCOMPARE macros return from the function when they fail, so the guard closes
    // the descriptor on those ways out. A value of -1 means that there is nothing to close.
    auto closeOther = qScopeGuard([&other] {
        if (other >= 0)
            ::close(other);
    });
    switch (holder) {
    case Holder::Control:
        MapPort(control, 1, pty.SlavePath());
        QVERIFY_OPENS(control);
        break;
    case Holder::ExclusiveOpen:
        // A program that keeps no lock file: only TIOCEXCL keeps others out (though not root).
        other = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(other >= 0);
        QVERIFY(::ioctl(other, TIOCEXCL) == 0);
        break;
    case Holder::Flock:
        // A serial terminal's habit: no lock file, no exclusive open, a lock on the device.
        other = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(other >= 0);
        QVERIFY(::flock(other, LOCK_EX | LOCK_NB) == 0);
        break;
    }

    // The holder is this suite's process, named by its lock file or its flock; an exclusive open
    // alone leaves no trace of who made it.
    QString expected = openerPath + QStringLiteral(": in use by another program");
    if (holder != Holder::ExclusiveOpen)
        expected += QStringLiteral(" (%1)").arg(ThisProcessAsHolder());
    if (openerIsChild) {
        const ChildOpen opening = OpenInChild(openerPath, dropToNobody);
        QCOMPARE(opening.error, int(CommOpenError::Busy));
        QCOMPARE(opening.text, expected);
    } else {
        // An flock() lock belongs to the open file, not to the process, so even a second opening
        // within this process can be refused by it.
        CMSComm second;
        MapPort(second, 1, openerPath);
        const CommOpenResult opening = second.SetPortOpen(true);
        QCOMPARE(opening.error, CommOpenError::Busy);
        QCOMPARE(opening.text, expected);
        QVERIFY(!second.GetPortOpen());
    }

    if (holder == Holder::Control) {
        // The open control holds the device the way such programs look for it, too.
        const int probe = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(probe >= 0);
        // The result is worked out before close(), which may change errno, and checked after it,
        // so that a failed check does not leave the probe open.
        const bool lockRefused = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(probe);
        QVERIFY(lockRefused);
        // The refused attempts must not have disturbed the holder, whose line still carries data.
        QVERIFY(control.SetOutput("still"));
        QCOMPARE(pty.Read(5), QByteArrayLiteral("still"));
        control.SetPortOpen(false);
    } else {
        // Let go as such a program closes: the exclusive mode it set goes with it.
        if (holder == Holder::ExclusiveOpen)
            QVERIFY(::ioctl(other, TIOCNXCL) == 0);
        ::close(other);
        // Tells the guard that the descriptor is closed already. A second close could hit an
        // unrelated file that has been given the same number since.
        other = -1;
    }
    // Let go, the device opens again, under either name.
    CMSComm after;
    MapPort(after, 1, openerPath);
    const CommOpenResult opening = after.SetPortOpen(true);
    QVERIFY2(opening.ok(), qPrintable(opening.text));
}

// A line that takes no more bytes is not a lost one: the write gives up and returns false, but the
// port stays open and can be used again.
void TestMSComm::stuckLineFailsAWrite()
{
    Pty pty;
    QVERIFY(pty.IsValid());
    CMSComm comm;
    MapPort(comm, 1, pty.SlavePath());
    QVERIFY_OPENS(comm);

    // The far end reads nothing, so the pseudo-terminal fills up and stops taking bytes.
    const QByteArray flood(1 << 20, 'f');
    QVERIFY(!comm.SetOutput(flood));
    QVERIFY(comm.GetPortOpen());
    QCOMPARE(comm.GetLineState(), CommLineState::Open);

    // What the failed write left queued was thrown away: once the far end has read what had
    // reached it, the next byte is the next on the line.
    pty.Drain();
    // If a remainder of the flood were still queued, the next byte read would be an "f" and not
    // this one.
    QVERIFY(comm.SetOutput("!"));
    QCOMPARE(pty.Read(1), QByteArrayLiteral("!"));
}

void TestMSComm::lineLost_data()
{
    // Selects which operation is the first to meet the dead line, since each of the five has to
    // notice the loss by itself.
    QTest::addColumn<int>("firstCall");

    QTest::newRow("WaitForInput") << 0;
    QTest::newRow("GetInBufferCount") << 1;
    QTest::newRow("GetInput") << 2;
    QTest::newRow("SetOutput") << 3;
    QTest::newRow("SetInBufferCount") << 4;
}

void TestMSComm::lineLost()
{
    QFETCH(int, firstCall);

    // Held by pointer so that the test can destroy it, and with it the far end, at a chosen
    // moment. The second Pty is created while the first still exists, so the two cannot share a
    // path.
    auto pty = std::make_unique<Pty>();
    Pty fresh;
    QVERIFY(pty->IsValid());
    QVERIFY(fresh.IsValid());
    const QString device = pty->SlavePath();
    CMSComm comm;
    MapPort(comm, 1, device);
    QVERIFY_OPENS(comm);
    QVERIFY(pty->Write("ab"));
    QCOMPARE(CountAfterWaits(comm, 2), short(2));
    // Takes the waiting bytes out before the loss, so that a zero count or an empty read
    // afterwards cannot be mistaken for the loss of unread input.
    QCOMPARE(comm.GetInput(), QByteArrayLiteral("ab"));

    pty.reset();

    switch (firstCall) {
    case 0:
        QVERIFY(!comm.WaitForInput(std::chrono::milliseconds(kTimeoutMs)));
        break;
    case 1:
        QCOMPARE(comm.GetInBufferCount(), short(0));
        break;
    case 2:
        QVERIFY(comm.GetInput().isEmpty());
        break;
    case 3:
        QVERIFY(!comm.SetOutput("X"));
        break;
    case 4:
        QVERIFY(!comm.SetInBufferCount(0));
        break;
    }
    // Lost is a state of its own, apart from Closed, though GetPortOpen() is false in both. It
    // lets a caller tell a line that went away from one that was closed on purpose.
    QCOMPARE(comm.GetLineState(), CommLineState::Lost);
    QVERIFY(!comm.GetPortOpen());
    QVERIFY2(comm.GetLineLostReason().startsWith(device + QStringLiteral(": line lost (")),
             qPrintable(comm.GetLineLostReason()));

    // After the first call has found the loss, all five operations keep failing and the state
    // stays Lost; none of them turns it into Closed or opens the port again.
    QVERIFY(!comm.WaitForInput(std::chrono::milliseconds(10)));
    QCOMPARE(comm.GetInBufferCount(), short(0));
    QVERIFY(comm.GetInput().isEmpty());
    QVERIFY(!comm.SetOutput("X"));
    QVERIFY(!comm.SetInBufferCount(0));
    QCOMPARE(comm.GetLineState(), CommLineState::Lost);

    // Only an opening ends the lost state. Data is then sent both ways over the new device to show
    // that nothing of the old line is left in the way.
    MapPort(comm, 1, fresh.SlavePath());
    const CommOpenResult opening = comm.SetPortOpen(true);
    QVERIFY2(opening.ok(), qPrintable(opening.text));
    QCOMPARE(comm.GetLineState(), CommLineState::Open);
    QVERIFY(comm.SetOutput("Y"));
    QCOMPARE(fresh.Read(1), QByteArrayLiteral("Y"));
    QVERIFY(fresh.Write(">\r"));
    QCOMPARE(CountAfterWaits(comm, 2), short(2));
    QCOMPARE(comm.GetInput(), QByteArrayLiteral(">\r"));
}

void TestMSComm::lineLostWhileIdle()
{
    auto pty = std::make_unique<Pty>();
    QVERIFY(pty->IsValid());
    const QString device = pty->SlavePath();
    CMSComm comm;
    // The handler notes the state it sees at the moment it is called, so the list shows both how
    // often it was called and whether the control had already reached Lost by then.
    QList<CommLineState> toldWhile;
    comm.SetIdleLossHandler([&] { toldWhile << comm.GetLineState(); });
    MapPort(comm, 1, device);
    QVERIFY_OPENS(comm);

    // The console spends most of its time in the event loop; the loss must be taken there, not
    // left to make Qt report the same error on every pass. The console is told once, with the
    // port let go.
    pty.reset();
    // QTRY_COMPARE runs the event loop between its checks. No reading, writing or waiting call is
    // made on the control, so the loss can only be found from the loop.
    QTRY_COMPARE_WITH_TIMEOUT(comm.GetLineState(), CommLineState::Lost, kTimeoutMs);
    QVERIFY(!comm.GetPortOpen());
    // Either sign of the loss may be noticed first, the hang-up or the missing device, so both
    // texts are accepted.
    const QStringList reasons = {
        device + QStringLiteral(": line lost (the device hung up: adapter pulled out, or far end closed)"),
        device + QStringLiteral(": line lost (the device disappeared)")};
    QVERIFY2(reasons.contains(comm.GetLineLostReason()), qPrintable(comm.GetLineLostReason()));
    QCOMPARE(toldWhile, QList<CommLineState>{CommLineState::Lost});
    // One more pass through the event loop gives a repeated report the chance to arrive; the list
    // must still hold a single entry.
    QTest::qWait(0);
    QCOMPARE(toldWhile.size(), 1);
}

// A loss that an operation finds shows in that operation's result; the handler of a loss found
// while idle is not called for it.
void TestMSComm::lineLostInAnOperationIsNotToldAsIdle()
{
    auto pty = std::make_unique<Pty>();
    QVERIFY(pty->IsValid());
    CMSComm comm;
    int told = 0;
    comm.SetIdleLossHandler([&] { ++told; });
    MapPort(comm, 1, pty->SlavePath());
    QVERIFY_OPENS(comm);

    pty.reset();
    // The wait is what meets the loss, and it reports it by returning false.
    QVERIFY(!comm.WaitForInput(std::chrono::milliseconds(kTimeoutMs)));
    QCOMPARE(comm.GetLineState(), CommLineState::Lost);
    // Runs the event loop once, so that a call of the handler that was only put off until then
    // would be counted too.
    QTest::qWait(0);
    QCOMPARE(told, 0);
}

// The guiless main creates a QCoreApplication: the tests get the event loop they need, and no
// display is required.
QTEST_GUILESS_MAIN(TestMSComm)
#include "tst_mscomm.moc"
