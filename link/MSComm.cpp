#include "link/MSComm.h"

#include "link/DeviceAccess.h"

#include "link/LinkTrace.h"
#include "link/TtyRead.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Long enough for the driver to take a byte at any baud rate; a line that takes nothing for this
// long is stuck (a far end that stopped reading), and the write is given up.
constexpr std::chrono::milliseconds kWriteTimeout{2000};

// What the driver holds is taken in slices; a far end that never stops sending must not keep
// the emptying of the buffer going for ever.
constexpr int kMaxDrainRounds = 64;

constexpr qint64 kMaxInBufferCount = 32767;

// A line that has carried nothing for this long, some ten byte times at 9600 baud, has no answer
// left on its way; one that keeps sending is not waited for longer than the limit.
constexpr std::chrono::milliseconds kQuietLine{10};
constexpr std::chrono::milliseconds kQuietLimit{100};

struct LineSettings {
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

bool IsDecimal(const QString& text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// "baud,parity,data bits,stop bits". Stop bits 1.5 are refused: the termios of Linux cannot
// express them, so the opening would fail later with a less useful message.
std::optional<LineSettings> ParseSettings(const QString& text)
{
    const QStringList fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;

    LineSettings settings;

    // The speeds termios knows run from 50 to 4000000 baud.
    bool ok = false;
    const int baudRate = fields[0].toInt(&ok);
    if (!IsDecimal(fields[0]) || !ok || baudRate < 50 || baudRate > 4000000)
        return std::nullopt;
    settings.baudRate = baudRate;

    if (fields[1].size() != 1)
        return std::nullopt;
    switch (fields[1][0].toUpper().unicode()) {
    case u'N': settings.parity = QSerialPort::NoParity; break;
    case u'E': settings.parity = QSerialPort::EvenParity; break;
    case u'O': settings.parity = QSerialPort::OddParity; break;
    case u'M': settings.parity = QSerialPort::MarkParity; break;
    case u'S': settings.parity = QSerialPort::SpaceParity; break;
    default: return std::nullopt;
    }

    if (fields[2] == u"5")
        settings.dataBits = QSerialPort::Data5;
    else if (fields[2] == u"6")
        settings.dataBits = QSerialPort::Data6;
    else if (fields[2] == u"7")
        settings.dataBits = QSerialPort::Data7;
    else if (fields[2] == u"8")
        settings.dataBits = QSerialPort::Data8;
    else
        return std::nullopt;

    if (fields[3] == u"1")
        settings.stopBits = QSerialPort::OneStop;
    else if (fields[3] == u"2")
        settings.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;

    return settings;
}

bool IsDeviceError(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ReadError || error == QSerialPort::WriteError
        || error == QSerialPort::ResourceError;
}

// Qt's own text for these comes from errno, which by then often belongs to an unrelated call.
QString LossCause(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ReadError: return QStringLiteral("reading from the device failed");
    case QSerialPort::WriteError: return QStringLiteral("writing to the device failed");
    default: return QStringLiteral("the device disappeared");
    }
}

QString LossReason(const QString& device, QSerialPort::SerialPortError error)
{
    return QStringLiteral("%1: line lost (%2)").arg(device, LossCause(error));
}

CommOpenResult Failure(CommOpenError error, const QString& device, const QString& what)
{
    CommOpenResult result;
    result.error = error;
    result.device = device;
    result.text = QStringLiteral("%1: %2").arg(device, what);
    return result;
}

QByteArray NativePath(const QString& device)
{
    return device.toLocal8Bit();
}

// Serial devices usually belong to a group (dialout on Debian) whose members may use them; say
// which one when the device tells, so the operator knows what to ask for.
QString PermissionAdvice(const QString& device)
{
    const QString group = GroupThatMayUse(device);
    if (!group.isEmpty())
        return QStringLiteral("add your user to the %1 group").arg(group);
    return QStringLiteral("ask for read and write access to the device "
                          "(serial ports usually belong to the dialout group)");
}

// Linux files every registered character device under its class in /sys/dev/char; one of another
// class than tty (mem for /dev/null) is no serial port, and is better left unopened, since opening
// some devices starts something (a watchdog). Pseudo-terminal slaves are not filed there.
bool IsFiledAsNonTerminal(dev_t device)
{
    const QString subsystem =
        QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major(device)).arg(minor(device));
    const QString deviceClass = QFileInfo(subsystem).symLinkTarget();
    return !deviceClass.isEmpty() && QFileInfo(deviceClass).fileName() != u"tty";
}

// Sorts out what can be told without opening anything: a missing path, a path that is not a
// serial device. Anything else is left to the opening.
std::optional<CommOpenResult> CheckPath(const QString& device)
{
    struct stat info {};
    if (::stat(NativePath(device).constData(), &info) != 0) {
        if (errno == EACCES)
            return Failure(CommOpenError::PermissionDenied, device,
                           QStringLiteral("permission denied; %1").arg(PermissionAdvice(device)));
        return Failure(CommOpenError::NoSuchDevice, device, QStringLiteral("no such device"));
    }
    if (!S_ISCHR(info.st_mode) || IsFiledAsNonTerminal(info.st_rdev))
        return Failure(CommOpenError::NotATty, device, QStringLiteral("not a serial device"));
    return std::nullopt;
}

// Only called after an opening failed, so opening the device once more disturbs nothing that
// the failed opening had not already disturbed.
bool IsTerminal(const QString& device)
{
    const int fd = ::open(NativePath(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

// Qt Serial Port keeps the lock file of a device in the first of its lock folders that it may
// write, named after the device's path below /dev with the folder separators replaced; the
// control's own is the one that names this process.
QString OwnLockFile(const QString& device)
{
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(int(qstrlen("/dev/"))) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QByteArray ownPid = QByteArray::number(qint64(::getpid()));
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
                               "/var/lock/lockdev", "/run/lock"}) {
        QFile file(QLatin1String(folder) + QLatin1String("/LCK..") + name);
        if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed() == ownPid)
            return file.fileName();
    }
    return {};
}

}  // namespace

CMSComm::CMSComm()
{
    // Between two calls the event loop lets Qt read the port. A pseudo-terminal whose far end
    // closed then reports ReadError on every pass without end, which would keep a core busy until
    // the console next touches the port; the loss is taken from the event loop once the error is
    // out, since the port cannot be closed from inside Qt's own read. Every other report (the
    // time-out that ends each empty wait, the clearing of it) needs nothing, and costs nothing.
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port, [this](QSerialPort::SerialPortError error) {
        if (m_lineState != CommLineState::Open || !IsDeviceError(error))
            return;
        QMetaObject::invokeMethod(
            &m_port,
            [this] {
                if (m_lineState == CommLineState::Open && IsDeviceError(m_port.error()))
                    TakeDeviceError();
            },
            Qt::QueuedConnection);
    });
    // Bytes taken from the driver belong to the line they came from.
    QObject::connect(&m_port, &QIODevice::aboutToClose, &m_port, [this] { m_taken.clear(); });
}

bool CMSComm::GetPortOpen() const
{
    return m_lineState == CommLineState::Open;
}

CommOpenResult CMSComm::SetPortOpen(bool open)
{
    Close();
    m_lineState = CommLineState::Closed;
    if (!open)
        return {};
    return Open();
}

bool CMSComm::SetSettings(const QString& settings)
{
    if (!ParseSettings(settings))
        return false;
    m_settings = settings;
    return true;
}

short CMSComm::GetInBufferCount()
{
    if (!LineUsable())
        return 0;
    if (Waiting() == 0)
        TakeInPending();
    if (m_lineState != CommLineState::Open)
        return 0;
    return static_cast<short>(std::min(Waiting(), kMaxInBufferCount));
}

bool CMSComm::SetInBufferCount(short count)
{
    if (count != 0 || !LineUsable())
        return false;

    m_taken.clear();
    // What Qt's read notifier took meanwhile was on the line as well.
    if (m_port.bytesAvailable() > 0)
        Trace(LinkTrace::Direction::ControllerToHost, m_port.readAll());
    if (!m_port.clear(QSerialPort::Input)) {
        TakeDeviceError();
        return false;
    }
    // Bytes that were on their way up from the driver while it was emptied land just after.
    for (int round = 0; round < kMaxDrainRounds && m_port.waitForReadyRead(0); ++round)
        Trace(LinkTrace::Direction::ControllerToHost, m_port.readAll());
    TakeDeviceError();
    return m_lineState == CommLineState::Open;
}

QByteArray CMSComm::GetInput()
{
    if (!LineUsable())
        return {};
    if (Waiting() == 0)
        TakeInPending();
    if (m_lineState != CommLineState::Open)
        return {};
    if (m_port.bytesAvailable() > 0)
        Take(m_port.readAll());
    QByteArray bytes = std::exchange(m_taken, {});
    if (m_inputLen > 0 && bytes.size() > m_inputLen) {
        m_taken = bytes.mid(m_inputLen);
        bytes.truncate(m_inputLen);
    }
    return bytes;
}

bool CMSComm::SetOutput(const QByteArray& bytes)
{
    if (!LineUsable())
        return false;

    // Straight to the descriptor: Qt's write buffer would arm and disarm a write notifier in the
    // event dispatcher for every byte, and the controller takes one byte per acknowledgement.
    // Nothing else writes to the port, so nothing waits in Qt's buffer to be overtaken.
    const QDeadlineTimer deadline(kWriteTimeout);
    const int fd = int(m_port.handle());
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            LoseLine(LossReason(m_device, QSerialPort::WriteError));
            return false;
        }
        // The driver is full: wait until it takes more, or give the write up.
        pollfd writable{fd, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, int(deadline.remainingTime()));
        if (ready == 0)
            break;
        if (ready > 0 && (writable.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            LoseLine(LossReason(m_device, QSerialPort::WriteError));
            return false;
        }
    }
    Trace(LinkTrace::Direction::HostToController, bytes.left(written));
    if (written < bytes.size()) {
        // What reached the driver of a write given up is thrown away with it.
        m_port.clear(QSerialPort::Output);
        return false;
    }
    return true;
}

bool CMSComm::WaitForInput(std::chrono::milliseconds timeout)
{
    if (!LineUsable())
        return false;
    const QDeadlineTimer deadline(std::max(timeout, std::chrono::milliseconds(0)));
    const qint64 before = Waiting();
    for (;;) {
        pollfd readable{int(m_port.handle()), POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return false;
        if (ready < 0) {
            LoseLine(LossReason(m_device, QSerialPort::ResourceError));
            return false;
        }
        if (m_port.bytesAvailable() > 0)
            Take(m_port.readAll());
        ReadReported(readable.revents);
        if (m_lineState != CommLineState::Open)
            return false;
        if (Waiting() > before)
            return true;
    }
}

void CMSComm::DiscardUntilQuiet()
{
    const QDeadlineTimer limit(kQuietLimit);
    while (!limit.hasExpired()
           && WaitForInput(std::min(kQuietLine, std::chrono::milliseconds(limit.remainingTime())))) {
    }
    SetInBufferCount(0);
}

bool CMSComm::Apply(QSerialPort& port) const
{
    const std::optional<LineSettings> settings = ParseSettings(m_settings);
    if (!settings)
        return false;
    return port.setBaudRate(settings->baudRate) && port.setParity(settings->parity)
        && port.setDataBits(settings->dataBits) && port.setStopBits(settings->stopBits)
        && port.setFlowControl(QSerialPort::NoFlowControl);
}

void CMSComm::LoseLine(const QString& reason)
{
    Close();
    m_lineState = CommLineState::Lost;
    m_lineLostReason = reason;
}

CommOpenResult CMSComm::Open()
{
    m_device = m_ports.DeviceFor(m_commPort);
    if (m_device.isEmpty()) {
        CommOpenResult result;
        result.error = CommOpenError::NoSuchDevice;
        result.text = QStringLiteral("port %1: no such port (the ports are %2 to %3)")
                          .arg(m_commPort)
                          .arg(PortMap::kFirstPort)
                          .arg(PortMap::kLastPort);
        return result;
    }

    if (std::optional<CommOpenResult> refused = CheckPath(m_device))
        return *refused;

    // The lock comes first: the device of a program that holds it is left as it is, line
    // settings included. It is kept for as long as the port stays open.
    switch (m_deviceLock.Acquire(m_device)) {
    case CDeviceLock::Outcome::Locked:
        break;
    case CDeviceLock::Outcome::HeldElsewhere:
        return Failure(CommOpenError::Busy, m_device, QStringLiteral("in use by another program"));
    case CDeviceLock::Outcome::CannotOpen:
        return LockRefusal(m_deviceLock.Errno());
    }

    m_port.clearError();
    m_port.setPortName(m_device);
    if (!Apply(m_port)) {
        m_deviceLock.Release();
        return Failure(CommOpenError::Other, m_device,
                       QStringLiteral("cannot use the settings %1").arg(m_settings));
    }

    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        const QString reason = m_port.errorString();
        m_port.clearError();
        m_deviceLock.Release();
        return Refusal(error, reason);
    }

    // Whatever reached the driver while nobody listened, or is still on its way from the
    // controller to a program that had the line before, belongs to no exchange of ours.
    m_port.clear(QSerialPort::Input);
    m_port.clearError();
    m_lineState = CommLineState::Open;
    DiscardUntilQuiet();
    if (m_lineState == CommLineState::Open)
        GuardLine();

    CommOpenResult result;
    result.device = m_device;
    return result;
}

CommOpenResult CMSComm::Refusal(QSerialPort::SerialPortError error, const QString& reason) const
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return Failure(CommOpenError::NoSuchDevice, m_device, QStringLiteral("no such device"));
    case QSerialPort::PermissionError:
        // Qt reports a lock file held by another program, an exclusive open (TIOCEXCL) and
        // missing rights all alike; only missing rights make access(2) fail.
        if (MayReadAndWrite(m_device))
            return Failure(CommOpenError::Busy, m_device, QStringLiteral("in use by another program"));
        return Failure(CommOpenError::PermissionDenied, m_device,
                       QStringLiteral("permission denied; %1").arg(PermissionAdvice(m_device)));
    default:
        if (!IsTerminal(m_device))
            return Failure(CommOpenError::NotATty, m_device, QStringLiteral("not a serial device"));
        return Failure(CommOpenError::Other, m_device, QStringLiteral("cannot open: %1").arg(reason));
    }
}

// The opening of the lock's own descriptor failed, before anything else touched the device.
CommOpenResult CMSComm::LockRefusal(int error) const
{
    switch (error) {
    case EBUSY:
        // Another program opened the device exclusively (TIOCEXCL).
        return Failure(CommOpenError::Busy, m_device, QStringLiteral("in use by another program"));
    case EACCES:
    case EPERM:
        return Failure(CommOpenError::PermissionDenied, m_device,
                       QStringLiteral("permission denied; %1").arg(PermissionAdvice(m_device)));
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Failure(CommOpenError::NoSuchDevice, m_device, QStringLiteral("no such device"));
    default:
        return Failure(CommOpenError::Other, m_device,
                       QStringLiteral("cannot open: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
    }
}

void CMSComm::Trace(LinkTrace::Direction direction, const QByteArray& bytes)
{
    if (m_trace)
        m_trace->Record(direction, bytes);
}

// Every received byte passes here once, as it is taken from the driver or from Qt's buffer.
void CMSComm::Take(const QByteArray& bytes)
{
    Trace(LinkTrace::Direction::ControllerToHost, bytes);
    m_taken += bytes;
}

void CMSComm::Close()
{
    // The console closes the line in order: whatever moved has been stopped.
    m_guardian.Dismiss();
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
    m_deviceLock.Release();
}

// What the process cannot catch (a kill, a crash, Qt ending the process when the X connection
// breaks) its guardian catches. A line without one still works; the operator is told once.
void CMSComm::GuardLine()
{
    if (m_guardianProgram.isEmpty() || m_ports.OriginOf(m_commPort) == PortOrigin::Simulator)
        return;
    CLineGuardian::Line line;
    line.lockFd = m_deviceLock.Descriptor();
    line.device = m_device;
    line.lockFile = OwnLockFile(m_device);
    if (m_trace && m_trace->IsOpen()) {
        line.traceFd = m_trace->FileDescriptor();
        line.traceOrigin = m_trace->Origin();
    }
    const QString problem = m_guardian.Start(m_guardianProgram, line);
    if (problem.isEmpty() || std::exchange(m_guardianMissed, true))
        return;
    std::fprintf(stderr,
                 "The guardian of %s could not start (%s): an axis still moving when the console is killed "
                 "or crashes will run on.\n",
                 qPrintable(m_device), qPrintable(problem));
}

bool CMSComm::LineUsable()
{
    if (m_lineState != CommLineState::Open)
        return false;
    // The event loop runs between our calls and lets Qt read the port; a device error it met
    // there may not have been taken yet.
    TakeDeviceError();
    return m_lineState == CommLineState::Open;
}

qint64 CMSComm::Waiting() const
{
    return m_taken.size() + m_port.bytesAvailable();
}

// What the driver holds is read here, straight from the descriptor: Qt's wait and read cost an
// allocation of its whole read chunk and an error report for every empty look. Qt's own buffer
// holds what its read notifier took while the event loop ran; that came first, so it moves over
// before anything newer is added behind it.
void CMSComm::TakeInPending()
{
    if (m_port.bytesAvailable() > 0)
        Take(m_port.readAll());
    pollfd readable{int(m_port.handle()), POLLIN, 0};
    if (::poll(&readable, 1, 0) > 0)
        ReadReported(readable.revents);
}

// Reads what a poll reported. The port reads raw with no minimum, so a read returns nothing at
// once when nothing is there; only right after a report does nothing mean the end of the file:
// the line was hung up (the far end of a pseudo-terminal closed, an adapter pulled out).
void CMSComm::ReadReported(short revents)
{
    if (revents & POLLNVAL) {
        LoseLine(LossReason(m_device, QSerialPort::ResourceError));
        return;
    }
    const TtyReadOutcome outcome = ReadReportedTty(
        int(m_port.handle()), [this](const char* bytes, size_t count) { Take(QByteArray(bytes, qsizetype(count))); });
    if (outcome == TtyReadOutcome::HungUp)
        LoseLine(LossReason(m_device, QSerialPort::ReadError));
}

void CMSComm::TakeDeviceError()
{
    const QSerialPort::SerialPortError error = m_port.error();
    if (error == QSerialPort::NoError)
        return;
    if (IsDeviceError(error)) {
        LoseLine(LossReason(m_device, error));
        return;
    }
    // A time-out, the usual end of an empty wait, would otherwise stay set for good.
    m_port.clearError();
}
