/*
 * Builds the operator's text for a held serial device from what Linux shows under /proc. The PID
 * comes from the caller's lock file or, without one, from a search of the kernel's lock list. A
 * lookup that fails shortens or empties the text and raises no error.
 */
#include "link/neighbours/PortHolder.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

QString Describe(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readLine()).trimmed() : QString();
    if (name.isEmpty())
        return QStringLiteral("PID %1").arg(pid);
    return QStringLiteral("%1, PID %2").arg(name).arg(pid);
}

// The kernel lists every flock in /proc/locks: "1: FLOCK  ADVISORY  WRITE 4711 00:05:3 0 EOF",
// the holder's PID, then the locked file's device (major and minor in hex) and inode.
std::optional<qint64> FlockHolder(const QString& device)
{
    struct stat node {};
    if (::stat(QFile::encodeName(device).constData(), &node) != 0)
        return std::nullopt;
    // The lock sits on the device node's own inode, hence st_dev, not st_rdev. Padding matches the
    // kernel's form: major 0, minor 5, inode 3 gives "00:05:3".
    const QByteArray file = QByteArray::number(major(node.st_dev), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(minor(node.st_dev), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(qulonglong(node.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A process still waiting for a lock has "->" in field 1, so only holders match.
        if (fields.size() > 5 && fields[1] == "FLOCK" && fields[5] == file)
            return fields[4].toLongLong();
    }
    return std::nullopt;
}

} // namespace

QString DescribeHolder(const QString& device, std::optional<qint64> lockFilePid)
{
    const std::optional<qint64> pid = lockFilePid ? lockFilePid : FlockHolder(device);
    return pid ? Describe(*pid) : QString();
}
