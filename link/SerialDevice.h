#pragma once

#include "link/LineSettings.h"

#include <QString>

#include <optional>

#include <termios.h>

// The serial device the control holds, on one descriptor: opened raw, non-blocking and without
// becoming the controlling terminal, and held against every other program by the conventions
// serial programs keep besides the lock file. An advisory lock (flock) on the device itself,
// which serial terminals take and which meets every name the device goes by; and the exclusive
// mode of the tty (TIOCEXCL), which keeps every later opening out but root's. A device that
// another program holds either way is refused, even as root, and its hold is left as it is: the
// exclusive mode is cleared on closing only when this device set it.
class CSerialDevice
{
public:
    enum class Outcome {
        Opened,
        HeldElsewhere, // another program holds the flock or the exclusive mode
        CannotOpen,    // Errno() says why
    };

    CSerialDevice() = default;
    ~CSerialDevice() { Close(); }
    CSerialDevice(const CSerialDevice&) = delete;
    CSerialDevice& operator=(const CSerialDevice&) = delete;

    // Opens and takes the device, closing any held before.
    Outcome Open(const QString& path);
    // Sets the line; false, with Errno(), when the device refuses the settings or is no tty.
    bool Apply(const LineSettings& settings);
    // Gives the line back the settings it had before the first Apply(), as Qt Serial Port does,
    // and closes the device.
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    // The descriptor, -1 while closed. A duplicate of it shares the flock: the line's guardian
    // holds one.
    int Descriptor() const { return m_fd; }
    int Errno() const { return m_errno; }

private:
    Outcome Refuse(Outcome outcome, int error);

    int m_fd = -1;
    int m_errno = 0;
    bool m_setExclusive = false;
    std::optional<termios> m_found; // the line's settings as the opening found them
};
