/*
 * Turns the ways an opening can fail into a CommOpenResult: an error kind for the program and one
 * line of text for the operator. Callers that hold an errno go through SystemError for a device or
 * ConnectionError for a server, which choose the kind and the wording; other callers name their
 * failure directly. CheckPath comes before the opening and returns nothing when it finds no
 * objection, which does not promise that the opening will succeed. No state is kept between calls.
 */
#include "link/neighbours/OpenDiagnosis.h"

#include "link/neighbours/DevicePermissions.h"
#include "link/portmap/PortMap.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace OpenDiagnosis {

namespace {

CommOpenResult Failure(CommOpenError error, const QString& device, const QString& what)
{
    CommOpenResult result;
    result.error = error;
    result.device = device;
    // Both places are filled in one pass, so a device name that itself holds %2 is left as it is.
    result.text = QStringLiteral("%1: %2").arg(device, what);
    return result;
}

CommOpenResult NoSuchDevice(const QString& device)
{
    return Failure(CommOpenError::NoSuchDevice, device, QStringLiteral("no such device"));
}

CommOpenResult NotATty(const QString& device)
{
    return Failure(CommOpenError::NotATty, device, QStringLiteral("not a serial device"));
}

// Serial devices usually belong to a group (dialout on Debian) whose members may use them; say
// which one when the device tells, so the operator knows what to ask for.
CommOpenResult PermissionDenied(const QString& device)
{
    // This is also empty when the device cannot be looked at, as when a folder on its path may not
    // be searched; the general advice then stands in.
    const QString group = GroupThatMayUse(device);
    const QString advice = group.isEmpty() ? QStringLiteral("ask for read and write access to the device "
                                                            "(serial ports usually belong to the dialout group)")
                                           : QStringLiteral("add your user to the %1 group").arg(group);
    return Failure(CommOpenError::PermissionDenied, device, QStringLiteral("permission denied; ") + advice);
}

// Linux files every registered character device under its class in /sys/dev/char; one of another
// class than tty (mem for /dev/null) is no serial port, and is better left unopened, since opening
// some devices starts something (a watchdog). Pseudo-terminal slaves are not filed there.
bool IsFiledAsNonTerminal(dev_t device)
{
    // For /dev/null, device 1:3, this is /sys/dev/char/1:3/subsystem, a link that ends in mem.
    const QString subsystem = QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major(device)).arg(minor(device));
    const QString deviceClass = QFileInfo(subsystem).symLinkTarget();
    // No link means no verdict: a device that is not filed passes, or pseudo-terminals would be
    // refused.
    return !deviceClass.isEmpty() && QFileInfo(deviceClass).fileName() != u"tty";
}

} // namespace

std::optional<CommOpenResult> CheckPath(const QString& device)
{
    struct stat info {};
    // stat follows links and needs no right to the device itself: EACCES here comes from a folder
    // on the way, and a device this user may not open still passes.
    if (::stat(device.toLocal8Bit().constData(), &info) != 0)
        return errno == EACCES ? PermissionDenied(device) : NoSuchDevice(device);
    // The device number means something only for a device node, so the file's type is tested
    // first.
    if (!S_ISCHR(info.st_mode) || IsFiledAsNonTerminal(info.st_rdev))
        return NotATty(device);
    return std::nullopt;
}

CommOpenResult NoSuchPort(short port)
{
    CommOpenResult result;
    result.error = CommOpenError::NoSuchDevice;
    // The device stays empty, since the port leads to none; Failure would begin the text with its
    // name.
    result.text = QStringLiteral("port %1: no such port (%2)").arg(port).arg(PortMap::RangeText());
    return result;
}

CommOpenResult Busy(const QString& device, const QString& holder)
{
    QString what = QStringLiteral("in use by another program");
    if (!holder.isEmpty())
        what += QStringLiteral(" (%1)").arg(holder);
    return Failure(CommOpenError::Busy, device, what);
}

CommOpenResult StaleLockFile(const QString& device, const QString& lockFile)
{
    // The kind is Busy, as with a running holder; only the text tells the two apart.
    return Failure(CommOpenError::Busy, device,
                   QStringLiteral("locked by a program that has ended; remove its lock file %1").arg(lockFile));
}

CommOpenResult SystemError(const QString& device, int error)
{
    switch (error) {
    case EBUSY:
        // An errno does not say who holds the device, so no holder is named.
        return Busy(device, {});
    case EACCES:
    case EPERM:
        return PermissionDenied(device);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return NoSuchDevice(device);
    // CTtyDevice::Apply passes this on after a successful open, when the device refuses terminal
    // settings.
    case ENOTTY:
        return NotATty(device);
    default:
        return Failure(CommOpenError::Other, device,
                       QStringLiteral("cannot open: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
    }
}

CommOpenResult UnusableSettings(const QString& device, const QString& settings)
{
    return Failure(CommOpenError::Other, device, QStringLiteral("cannot use the settings %1").arg(settings));
}

CommOpenResult BadServerAddress(const QString& device, const QString& expected)
{
    return Failure(CommOpenError::NoSuchDevice, device,
                   QStringLiteral("not a serial server's address; expected %1").arg(expected));
}

CommOpenResult UnknownHost(const QString& device, const QString& host, const QString& why)
{
    return Failure(CommOpenError::Unreachable, device, QStringLiteral("unknown host %1 (%2)").arg(host, why));
}

CommOpenResult ServerTimedOut(const QString& device, std::chrono::milliseconds waited)
{
    // Counted in fractions, so that 2500 ms reads as 2.5 s and 3000 ms as 3 s.
    const auto seconds = std::chrono::duration<double>(waited).count();
    return Failure(CommOpenError::Unreachable, device,
                   QStringLiteral("timed out: the serial server did not answer within %1 s").arg(seconds));
}

// Each case gives Unreachable, where SystemError would make Other of a refused connection; the
// errno only chooses the advice.
CommOpenResult ConnectionError(const QString& device, int error)
{
    switch (error) {
    case ECONNREFUSED:
        return Failure(CommOpenError::Unreachable, device,
                       QStringLiteral("connection refused; nothing takes connections on that TCP port (is the serial "
                                      "server's port set up for raw TCP?)"));
    case EHOSTUNREACH:
    case ENETUNREACH:
        return Failure(CommOpenError::Unreachable, device,
                       QStringLiteral("no route to the serial server; check its address and the network"));
    // The system's own time-out, which comes without a waiting time to quote, unlike
    // ServerTimedOut.
    case ETIMEDOUT:
        return Failure(CommOpenError::Unreachable, device,
                       QStringLiteral("timed out: the serial server did not answer"));
    default:
        return Failure(CommOpenError::Unreachable, device,
                       QStringLiteral("cannot connect: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
    }
}

} // namespace OpenDiagnosis
