#pragma once

#include <QString>

#include <chrono>
#include <optional>

// Why an opening of the port failed, in terms an operator can act on.
enum class CommOpenError {
    None,
    NoSuchDevice,     // nothing at the device path, or no such port
    PermissionDenied, // the user may not open the device (not in the dialout group, say)
    Busy,             // another program holds the port (lock file, exclusive open or flock)
    NotATty,          // the path is not a serial device
    Unreachable,      // a serial server could not be reached: unknown host, refused, no route, timed out
    Other,            // anything else; the text says what
};

struct CommOpenResult {
    CommOpenError error = CommOpenError::None;
    QString device; // the device path the opening tried
    QString text;   // one line for the operator; empty on success

    bool ok() const { return error == CommOpenError::None; }
};

// The outcome of each way an opening can fail, each said in one place.
namespace OpenDiagnosis {

// What can be told without opening anything: a missing path, a path that is not a serial
// device, a folder the user may not look into. Nothing when the opening may go ahead.
std::optional<CommOpenResult> CheckPath(const QString& device);

CommOpenResult NoSuchPort(short port);
// Another program holds the device; the holder, when known, as "minicom, PID 4711".
CommOpenResult Busy(const QString& device, const QString& holder);
// A program that has ended left its lock file, which this user may not remove.
CommOpenResult StaleLockFile(const QString& device, const QString& lockFile);
// The device could not be opened or set: open(2) or tcgetattr(2) failed with this error.
CommOpenResult SystemError(const QString& device, int error);
CommOpenResult UnusableSettings(const QString& device, const QString& settings);

// A serial server's address that is none ("tcp:HOST" without its port, say).
CommOpenResult BadServerAddress(const QString& device, const QString& expected);
// The name of the serial server's host is not known; the resolver says why.
CommOpenResult UnknownHost(const QString& device, const QString& host, const QString& why);
// The serial server did not answer, or its name was not found, within the time given for it.
CommOpenResult ServerTimedOut(const QString& device, std::chrono::milliseconds waited);
// The connection to the serial server failed with this error: refused, no route, or another.
CommOpenResult ConnectionError(const QString& device, int error);

} // namespace OpenDiagnosis
