#include "link/neighbours/LockFile.h"

#include "plain/LockFileContents.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Where the Filesystem Hierarchy Standard keeps the lock files of devices.
constexpr char kLockFolder[] = "/var/lock";
// A folder in its place: the test suites keep their lock files in one of their own, where no
// other program's file can refuse them a port and none of theirs is left in the shared folder.
constexpr char kLockFolderVariable[] = "KORVO_LOCK_DIR";

// A process that runs, even one of another user that this one may not signal.
bool IsRunning(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QByteArray OwnContents()
{
    QByteArray program = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName().toLocal8Bit();
    if (program.isEmpty())
        program = "korvo-console";
    const QByteArray pid = QByteArray::number(qint64(::getpid())).rightJustified(LockFileContents::kUucpPidWidth, ' ');
    return pid + '\n' + program + '\n' + QSysInfo::machineHostName().toLocal8Bit() + '\n';
}

// Created whole or not at all: the contents go to a file of our own, which then takes the lock
// file's name only if nobody has taken it meanwhile. 0, or why not (EEXIST: somebody has).
int CreateExclusively(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const QByteArray temporary = native + ".tmp" + QByteArray::number(qint64(::getpid()));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    const QByteArray contents = OwnContents();
    int error = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size() ? 0 : EIO;
    ::close(fd);
    if (error == 0 && ::link(temporary.constData(), native.constData()) != 0)
        error = errno;
    ::unlink(temporary.constData());
    return error;
}

} // namespace

QString CLockFile::Folder()
{
    const QString folder = qEnvironmentVariable(kLockFolderVariable);
    return folder.isEmpty() ? QString::fromLatin1(kLockFolder) : folder;
}

QString CLockFile::PathFor(const QString& device)
{
    // Every name of the device (a /dev/serial/by-id link) comes to the same file.
    const QString real = QFileInfo(device).canonicalFilePath();
    QString name = real.isEmpty() ? device : real;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(int(qstrlen("/dev/")));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return Folder() + QStringLiteral("/LCK..") + name;
}

std::optional<qint64> CLockFile::ReadPid(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray contents = file.read(qint64(LockFileContents::kMaxSize));
    const std::optional<LockFileContents::Holder> holder =
        LockFileContents::ReadHolder(std::string_view(contents.constData(), size_t(contents.size())));
    if (!holder)
        return std::nullopt;
    return holder->pid;
}

CLockFile::Outcome CLockFile::Acquire(const QString& device)
{
    Release();
    m_holder.reset();
    const QString path = PathFor(device);
    // A stale file removed leaves room for one more try; a holder that keeps coming back wins.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int error = CreateExclusively(path);
        if (error == 0) {
            m_path = path;
            return Outcome::Locked;
        }
        if (error != EEXIST)
            return Outcome::NoFolder;
        m_holder = ReadPid(path);
        if (!m_holder || IsRunning(*m_holder))
            return Outcome::Held;
        if (!QFile::remove(path) && QFileInfo::exists(path))
            return Outcome::Stale;
    }
    return Outcome::Held;
}

void CLockFile::Release()
{
    if (m_path.isEmpty())
        return;
    if (ReadPid(m_path) == qint64(::getpid()))
        QFile::remove(m_path);
    m_path.clear();
}
