#include "link/neighbours/DeviceReturnWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <utility>

#include <sys/stat.h>

namespace {

// The folder of the path, or the nearest one above it that is there.
QString NearestFolder(const QString& path)
{
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QFileInfo(folder).path())
        folder = QFileInfo(folder).path();
    return folder;
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

CDeviceReturnWatch::CDeviceReturnWatch()
{
    QObject::connect(&m_folders, &QFileSystemWatcher::directoryChanged, &m_folders, [this] { Changed(); });
}

bool CDeviceReturnWatch::Node::operator==(const Node& other) const
{
    return linkDevice == other.linkDevice && linkInode == other.linkInode && SameTime(linkChanged, other.linkChanged)
           && device == other.device && inode == other.inode && SameTime(changed, other.changed);
}

// A name made again gets a node of its own, or at least a new time of change, whatever number
// the file system hands out: the link's own node and the node it leads to are both compared.
std::optional<CDeviceReturnWatch::Node> CDeviceReturnWatch::Look(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    struct stat target {};
    if (::lstat(name.constData(), &link) != 0 || ::stat(name.constData(), &target) != 0)
        return std::nullopt;
    return Node{link.st_dev, link.st_ino, link.st_ctim, target.st_dev, target.st_ino, target.st_ctim};
}

void CDeviceReturnWatch::Watch(const QString& device, std::function<void(bool back)> changed)
{
    Stop();
    m_device = QFileInfo(device).absoluteFilePath();
    m_changed = std::move(changed);
    m_last = Look(m_device);
    m_wentAway = !m_last;
    // What changes between this look and the start of the watch is seen at the look that
    // follows the watch of the folders.
    WatchFoldersOnTheWay();
}

void CDeviceReturnWatch::Stop()
{
    const QStringList folders = m_folders.directories();
    if (!folders.isEmpty())
        m_folders.removePaths(folders);
    m_device.clear();
    m_changed = nullptr;
    m_last.reset();
    m_wentAway = false;
    m_back = false;
}

void CDeviceReturnWatch::Changed()
{
    if (!IsWatching())
        return;
    const std::optional<Node> now = Look(m_device);
    std::optional<bool> tell;
    if (!now) {
        m_wentAway = true;
        if (std::exchange(m_back, false))
            tell = false;
    } else if (m_wentAway || !(*now == *m_last)) {
        m_wentAway = false;
        m_last = now;
        if (!std::exchange(m_back, true))
            tell = true;
    }
    WatchFoldersOnTheWay();
    // Last: whoever is told may stop the watch or start another.
    if (tell) {
        const std::function<void(bool)> changed = m_changed;
        changed(*tell);
    }
}

// The folder of the name, and for a link also the folder of what it leads to: a link left
// behind leads to a device again when that is made again beside its old place.
void CDeviceReturnWatch::WatchFoldersOnTheWay()
{
    QStringList wanted{NearestFolder(m_device)};
    const QString target = QFileInfo(m_device).symLinkTarget();
    if (!target.isEmpty() && !wanted.contains(NearestFolder(target)))
        wanted << NearestFolder(target);

    QStringList gone;
    for (const QString& folder : m_folders.directories()) {
        if (!wanted.contains(folder))
            gone << folder;
    }
    if (!gone.isEmpty())
        m_folders.removePaths(gone);
    QStringList added;
    for (const QString& folder : std::as_const(wanted)) {
        if (!m_folders.directories().contains(folder))
            added << folder;
    }
    // A folder just come back may already hold the name: look once more, now that it is watched.
    // One that cannot be watched is tried again at the next change of another.
    if (!added.isEmpty() && m_folders.addPaths(added).size() < added.size())
        QMetaObject::invokeMethod(
            &m_folders, [this] { Changed(); }, Qt::QueuedConnection);
}
