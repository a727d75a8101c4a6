#pragma once

#include <QString>

// An advisory lock (flock) on a serial device, held on a descriptor of its own from before the
// port is opened until after it is closed. Serial terminals commonly hold their device this way,
// and a lock on the device itself meets every name the device goes by (a /dev/serial/by-id link,
// any other symbolic link), where a lock file keyed on one name does not.
class CDeviceLock
{
public:
    enum class Outcome {
        Locked,
        HeldElsewhere,    // another descriptor holds the lock: another program has the device
        CannotOpen,       // the device could not be opened; Errno() says why
    };

    CDeviceLock() = default;
    ~CDeviceLock() { Release(); }
    CDeviceLock(const CDeviceLock&) = delete;
    CDeviceLock& operator=(const CDeviceLock&) = delete;

    // Opens the device without touching its line settings and takes the lock without waiting.
    // Any lock held before is released first.
    Outcome Acquire(const QString& device);
    void Release();
    // The descriptor that carries the lock, -1 while none is held. A duplicate of it shares the
    // lock: the line's guardian holds one.
    int Descriptor() const { return m_fd; }
    int Errno() const { return m_errno; }

private:
    int m_fd = -1;
    int m_errno = 0;
};
