#pragma once

#include <QFileSystemWatcher>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

// Waits for a device whose line was lost to come back under the same name: the path the port
// is mapped to, which may be a link such as a /dev/serial/by-id/ name or the pseudo-terminal
// link of a serial relay. The folders on the way are watched through the file system's change
// notifications, so the wait costs nothing while nothing changes. A folder that goes as well
// (udev removes /dev/serial/by-id/ with the last adapter) gives way to the nearest folder above
// it that is still there, until it comes back.
//
// The name is back when it leads to a device again after it led nowhere, or when it leads to
// another node than the one that was lost (a link replaced at one stroke); an adapter that
// resets over and over goes and comes back again, and each is told. Nothing is opened: the
// operator decides when the line is taken up again.
class CDeviceReturnWatch
{
public:
    CDeviceReturnWatch();
    CDeviceReturnWatch(const CDeviceReturnWatch&) = delete;
    CDeviceReturnWatch& operator=(const CDeviceReturnWatch&) = delete;

    // Watches for the device to come back, in place of any device watched before. `changed` is
    // called from the event loop with true when it has, then with false should it go again, and
    // so on until the watch is stopped.
    void Watch(const QString& device, std::function<void(bool back)> changed);
    void Stop();
    bool IsWatching() const { return !m_device.isEmpty(); }
    QString Device() const { return m_device; }

private:
    // What the name leads to at one moment; nothing when it leads to no file.
    struct Node {
        dev_t linkDevice;
        ino_t linkInode;
        timespec linkChanged;
        dev_t device;
        ino_t inode;
        timespec changed;

        bool operator==(const Node& other) const;
    };
    static std::optional<Node> Look(const QString& path);

    void Changed();
    void WatchFoldersOnTheWay();

    QFileSystemWatcher m_folders;
    QString m_device;
    std::function<void(bool)> m_changed;
    // What the name led to when the watch began, or when it was last told back.
    std::optional<Node> m_last;
    bool m_wentAway = false; // the name has led nowhere since
    bool m_back = false;     // told back, and not told gone since
};
