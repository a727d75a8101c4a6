// The port's hold by the conventions every serial program keeps, against holders this suite makes
// itself. Another program's hold (a lock file in each form its writers use, an exclusive open, a
// flock), reached under the device's own name or a symbolic link, refuses the opening, for the
// console as root and as a user who is not: nothing reaches the line, the reason names the holder
// where that can be known, and the hold is left as it was. A lock file whose process has ended is
// stale, and only that is taken over. The other way round, the console's own hold reads as held
// to each of those programs.

#include "link/neighbours/LockFile.h"
#include "tests/link/PtyFixture.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <optional>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace {

// How another program holds the device.
enum class Hold {
    UucpLockFile,       // the PID in ten characters and a newline, as lockdev and uucp write it
    MinicomLockFile,    // the same, followed on its line by the program and the user
    QtLockFile,         // PID, program, host, one a line, as Qt Serial Port writes it
    BinaryLockFile,     // the PID as a binary int, as older programs wrote it
    UnreadableLockFile, // a lock file that names no process
    ExclusiveOpen,
    Flock,
};

} // namespace

Q_DECLARE_METATYPE(Hold)

namespace {

QByteArray LockFileContents(Hold hold, qint64 pid)
{
    const QByteArray padded = QByteArray::number(pid).rightJustified(10, ' ');
    switch (hold) {
    case Hold::UucpLockFile:
        return padded + '\n';
    case Hold::MinicomLockFile:
        return padded + " minicom operator\n";
    case Hold::QtLockFile:
        return QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    case Hold::BinaryLockFile: {
        const int binary = int(pid);
        return QByteArray(reinterpret_cast<const char*>(&binary), sizeof binary);
    }
    case Hold::UnreadableLockFile:
        return "locked\n";
    default:
        return {};
    }
}

bool IsLockFile(Hold hold)
{
    return hold != Hold::ExclusiveOpen && hold != Hold::Flock;
}

// A process that has ended: its PID names nobody (unless the system hands it out again meanwhile,
// which it does not for a long while).
qint64 EndedProcess()
{
    QProcess ended;
    ended.start(QStringLiteral("sleep"), {QStringLiteral("0")});
    if (!ended.waitForStarted(kTimeoutMs))
        return 0;
    const qint64 pid = ended.processId();
    return ended.waitForFinished(kTimeoutMs) ? pid : 0;
}

bool IsFlockHeld(const QString& device)
{
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

int ExclusiveMode(int fd)
{
    int exclusive = -1;
    ::ioctl(fd, TIOCGEXCL, &exclusive);
    return exclusive;
}

} // namespace

class TestPortHolds : public QObject
{
    Q_OBJECT

private slots:
    void anotherProgramsHoldIsKept_data();
    void anotherProgramsHoldIsKept();
    void staleLockFileIsTakenOver_data();
    void staleLockFileIsTakenOver();
    void ourHoldReadsAsHeld_data();
    void ourHoldReadsAsHeld();
    void lockFolderOfTheSuite();
};

void TestPortHolds::anotherProgramsHoldIsKept_data()
{
    QTest::addColumn<Hold>("hold");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("asNobody");

    const std::pair<const char*, Hold> holds[] = {
        {"a UUCP lock file", Hold::UucpLockFile},
        {"minicom's lock file", Hold::MinicomLockFile},
        {"Qt's lock file", Hold::QtLockFile},
        {"a binary lock file", Hold::BinaryLockFile},
        {"a lock file naming nobody", Hold::UnreadableLockFile},
        {"an exclusive open", Hold::ExclusiveOpen},
        {"a flock", Hold::Flock},
    };
    for (const auto& [name, hold] : holds) {
        for (const bool throughLink : {false, true}) {
            for (const bool asNobody : {false, true})
                QTest::addRow("%s%s, %s", name, throughLink ? ", through a link" : "",
                              asNobody ? "not root" : "as root")
                    << hold << throughLink << asNobody;
        }
    }
}

void TestPortHolds::anotherProgramsHoldIsKept()
{
    QFETCH(Hold, hold);
    QFETCH(bool, throughLink);
    QFETCH(bool, asNobody);

    Pty pty;
    QVERIFY(pty.IsValid());
    const QString device = pty.SlavePath();
    QVERIFY(::chmod(device.toLocal8Bit().constData(), 0666) == 0);
    QTemporaryDir links;
    QVERIFY(links.isValid());
    // A folder anybody may look into, as /dev/serial/by-id is.
    QVERIFY(::chmod(QFile::encodeName(links.path()).constData(), 0755) == 0);
    const QString link = links.filePath(QStringLiteral("usb-Korvo-if00-port0"));
    QVERIFY(QFile::link(device, link));
    const QString opened = throughLink ? link : device;

    // The other program, and what it holds: its lock file, its exclusive open, its flock.
    QProcess other;
    QString holder;
    const QString lockFile = CLockFile::PathFor(device);
    int otherFd = -1;
    const auto letGo = qScopeGuard([&] {
        QFile::remove(lockFile);
        if (otherFd >= 0)
            ::close(otherFd);
        other.kill();
        other.waitForFinished(kTimeoutMs);
    });
    if (hold == Hold::Flock) {
        other.start(QStringLiteral("flock"),
                    {QStringLiteral("--nonblock"), device, QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(other.waitForStarted(kTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(IsFlockHeld(device), kTimeoutMs);
        holder = QStringLiteral(" (flock, PID %1)").arg(other.processId());
    } else {
        other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(other.waitForStarted(kTimeoutMs));
    }
    QByteArray contents;
    if (IsLockFile(hold)) {
        contents = LockFileContents(hold, other.processId());
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
        file.close();
        if (hold != Hold::UnreadableLockFile)
            holder = QStringLiteral(" (sleep, PID %1)").arg(other.processId());
    }
    if (hold == Hold::ExclusiveOpen) {
        otherFd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(otherFd >= 0);
        QVERIFY(::ioctl(otherFd, TIOCEXCL) == 0);
    }

    ChildOpen opening;
    if (asNobody) {
        opening = OpenInChild(opened, ::geteuid() == 0);
    } else {
        CMSComm comm;
        MapPort(comm, 1, opened);
        const CommOpenResult result = comm.SetPortOpen(true);
        opening = ChildOpen{int(result.error), result.text};
    }
    QCOMPARE(opening.error, int(CommOpenError::Busy));
    QCOMPARE(opening.text, opened + QStringLiteral(": in use by another program") + holder);

    // Nothing reached the line, and the other program's hold is as it was.
    QCOMPARE(pty.Read(1, 50), QByteArray());
    if (IsLockFile(hold)) {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), contents);
    }
    if (hold == Hold::ExclusiveOpen)
        QCOMPARE(ExclusiveMode(otherFd), 1);
    if (hold == Hold::Flock)
        QVERIFY(IsFlockHeld(device));
}

void TestPortHolds::staleLockFileIsTakenOver_data()
{
    QTest::addColumn<Hold>("hold");
    QTest::addColumn<bool>("throughLink");

    for (const auto& [name, hold] :
         {std::pair{"UUCP", Hold::UucpLockFile}, std::pair{"minicom's", Hold::MinicomLockFile},
          std::pair{"Qt's", Hold::QtLockFile}, std::pair{"binary", Hold::BinaryLockFile}}) {
        QTest::addRow("%s", name) << hold << false;
        QTest::addRow("%s, through a link", name) << hold << true;
    }
}

// The lock file of a program that has ended holds nothing: it goes, and the console's own takes
// its place. One that this user may not remove is said so, with the file to remove.
void TestPortHolds::staleLockFileIsTakenOver()
{
    QFETCH(Hold, hold);
    QFETCH(bool, throughLink);

    Pty pty;
    QVERIFY(pty.IsValid());
    QTemporaryDir links;
    QVERIFY(links.isValid());
    QVERIFY(::chmod(QFile::encodeName(links.path()).constData(), 0755) == 0);
    const QString link = links.filePath(QStringLiteral("usb-Korvo-if00-port0"));
    QVERIFY(QFile::link(pty.SlavePath(), link));
    const QString opened = throughLink ? link : pty.SlavePath();
    const QString lockFile = CLockFile::PathFor(pty.SlavePath());
    const auto removeLockFile = qScopeGuard([&] { QFile::remove(lockFile); });
    const qint64 ended = EndedProcess();
    QVERIFY(ended > 0);
    QFile file(lockFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(LockFileContents(hold, ended));
    file.close();

    if (::geteuid() == 0) {
        // Root's file in the shared lock folder, which its sticky bit keeps from other users.
        QVERIFY(::chmod(pty.SlavePath().toLocal8Bit().constData(), 0666) == 0);
        const ChildOpen refused = OpenInChild(opened, true);
        QCOMPARE(refused.error, int(CommOpenError::Busy));
        QCOMPARE(refused.text,
                 opened + QStringLiteral(": locked by a program that has ended; remove its lock file ") + lockFile);
    }

    CMSComm comm;
    MapPort(comm, 1, opened);
    const CommOpenResult opening = comm.SetPortOpen(true);
    QVERIFY2(opening.ok(), qPrintable(opening.text));
    QCOMPARE(CLockFile::ReadPid(lockFile), std::optional<qint64>(::getpid()));
    QCOMPARE(pty.Read(1, 50), QByteArray());
    comm.SetPortOpen(false);
    QVERIFY(!QFileInfo::exists(lockFile));
}

void TestPortHolds::ourHoldReadsAsHeld_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the device's own name") << false;
    QTest::newRow("a symbolic link") << true;
}

// The console holds the port; each kind of program finds it held, under the device's own name.
void TestPortHolds::ourHoldReadsAsHeld()
{
    QFETCH(bool, throughLink);

    Pty pty;
    QVERIFY(pty.IsValid());
    const QString device = pty.SlavePath();
    QTemporaryDir links;
    QVERIFY(links.isValid());
    const QString link = links.filePath(QStringLiteral("usb-Korvo-if00-port0"));
    QVERIFY(QFile::link(device, link));
    CMSComm comm;
    MapPort(comm, 1, throughLink ? link : device);
    const CommOpenResult opening = comm.SetPortOpen(true);
    QVERIFY2(opening.ok(), qPrintable(opening.text));

    // Named after the real device, as minicom names the file it looks for.
    const QString lockFile =
        CLockFile::Folder() + QStringLiteral("/LCK..") + device.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    QFile file(lockFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    // A UUCP program reads the PID with scanf and asks whether it runs.
    int pid = 0;
    QCOMPARE(std::sscanf(contents.constData(), "%d", &pid), 1);
    QCOMPARE(qint64(pid), qint64(::getpid()));
    QCOMPARE(contents.indexOf('\n'), 10);
    // Qt's lock file class, as Qt Serial Port uses it, finds a live holder.
    QLockFile qtLock(lockFile);
    QVERIFY(!qtLock.tryLock(0));
    QCOMPARE(qtLock.error(), QLockFile::LockFailedError);
    // A serial terminal finds the flock taken; a program that asks finds the exclusive mode set.
    QVERIFY(IsFlockHeld(device));
    const int probe = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) {
        QCOMPARE(ExclusiveMode(probe), 1);
        ::close(probe);
    }

    comm.SetPortOpen(false);
    QVERIFY(!QFileInfo::exists(lockFile));
    QVERIFY(!IsFlockHeld(device));
}

// The suites keep their lock files in a folder of their own (tests/CMakeLists.txt); without
// KORVO_LOCK_DIR the console keeps them where every serial program looks for them.
void TestPortHolds::lockFolderOfTheSuite()
{
    const QString injected = qEnvironmentVariable("KORVO_LOCK_DIR");
    QVERIFY2(!injected.isEmpty() && QFileInfo(injected).isDir(), "the suite runs with a lock folder of its own");
    const QString device = QStringLiteral("/dev/ttyKORVO9");
    QCOMPARE(CLockFile::PathFor(device), injected + QStringLiteral("/LCK..ttyKORVO9"));

    const auto restore = qScopeGuard([&] { qputenv("KORVO_LOCK_DIR", injected.toLocal8Bit()); });
    qunsetenv("KORVO_LOCK_DIR");
    QCOMPARE(CLockFile::PathFor(device), QStringLiteral("/var/lock/LCK..ttyKORVO9"));
}

QTEST_GUILESS_MAIN(TestPortHolds)
#include "tst_portholds.moc"
