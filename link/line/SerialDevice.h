#pragma once

#include "link/line/LineSettings.h"

#include <QString>

#include <optional>

#include <termios.h>

struct serial_struct;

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

    // How the driver's serial settings are read (TIOCGSERIAL) and written (TIOCSSERIAL): ioctl(2),
    // unless a test stands in for a driver.
    using SerialInfoCall = int (*)(int fd, unsigned long request, serial_struct* info);

    CSerialDevice() = default;
    ~CSerialDevice() { Close(); }
    CSerialDevice(const CSerialDevice&) = delete;
    CSerialDevice& operator=(const CSerialDevice&) = delete;

    // Opens and takes the device, closing any held before.
    Outcome Open(const QString& path);
    // Sets the line; false, with Errno(), when the device refuses the settings or is no tty.
    bool Apply(const LineSettings& settings);
    // Asks the driver to hand received bytes on at once instead of holding them for its latency
    // timer (ASYNC_LOW_LATENCY: ftdi_sio turns it into a 1 ms timer), with every other serial
    // setting as it was: a user without root may change nothing else. A driver that has no such
    // setting (ENOTTY on a pseudo-terminal or a network line) or refuses it changes nothing: the
    // line works all the same, only slower through an adapter that holds its bytes.
    void AskLowLatency();
    void UseSerialInfoCall(SerialInfoCall call) { m_serialInfo = call; }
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
    SerialInfoCall m_serialInfo = &SystemSerialInfo;

    static int SystemSerialInfo(int fd, unsigned long request, serial_struct* info);
};
