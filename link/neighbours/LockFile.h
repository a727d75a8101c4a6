#pragma once

#include <QString>

#include <optional>

// The lock file of a serial device, by the UUCP convention that serial programs keep (minicom,
// uucp, the lockdev library, Qt Serial Port): a file LCK..<device> in /var/lock whose first line
// holds the holder's PID, named after the real device, symbolic links resolved, so that every
// program finds it under the one name. The control writes its own as those programs read it:
// the PID in ten characters, then the program's name and the host's, a line each (which Qt's
// lock file class reads as held as well).
class CLockFile
{
public:
    enum class Outcome {
        Locked,   // the file is ours
        Held,     // a running process holds the device; Holder() says which
        Stale,    // the file of a process that has ended, which this user may not remove
        NoFolder, // no lock file can be written here: the device goes without one
    };

    CLockFile() = default;
    ~CLockFile() { Release(); }
    CLockFile(const CLockFile&) = delete;
    CLockFile& operator=(const CLockFile&) = delete;

    // The folder of the lock files: /var/lock, or the one KORVO_LOCK_DIR names.
    static QString Folder();
    // Where the lock file of a device lies.
    static QString PathFor(const QString& device);
    // The PID a lock file names, read as LockFileContents reads it; nothing for a file that names
    // none.
    static std::optional<qint64> ReadPid(const QString& path);

    // Takes the device's lock file. A file whose process is gone is stale, and is removed and
    // taken over; one whose process runs, or that names no process at all, is held, whatever
    // else it holds or lacks. Any lock file held before is released first.
    Outcome Acquire(const QString& device);
    // Removes the lock file when it is still ours.
    void Release();

    QString Path() const { return m_path; }
    // The holder that Acquire() found: its PID, when its file names one.
    std::optional<qint64> Holder() const { return m_holder; }

private:
    QString m_path; // ours, while held
    std::optional<qint64> m_holder;
};
