#include "link/line/MSComm.h"

#include "link/line/TcpAddress.h"
#include "link/neighbours/PortHolder.h"
#include "link/trace/LinkTrace.h"
#include "link/trace/StandardError.h"
#include "plain/QuietLine.h"
#include "plain/TtyRead.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <poll.h>

namespace {

// What the driver holds is taken in slices; a far end that never stops sending must not keep
// the emptying of the buffer going for ever.
constexpr int kMaxDrainRounds = 64;

constexpr qint64 kMaxInBufferCount = 32767;

// A guardian that ends this soon after its start, twice in a row, is not started again: it would
// end again.
constexpr std::chrono::seconds kGuardianShortLife{1};
constexpr int kGuardianQuickEndsGivenUp = 2;

} // namespace

CMSComm::CMSComm() : m_lease(m_guardian)
{
    m_guardian.WhenEnded([this](const QString& how) { GuardianEnded(how); });
    m_guardian.WhenStoppedAnswering([this](const QString& how) { GuardianStoppedAnswering(how); });
}

CMSComm::~CMSComm() = default;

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
    if (!LineSettings::Parse(settings))
        return false;
    m_settings = settings;
    return true;
}

short CMSComm::GetInBufferCount()
{
    if (!LineUsable())
        return 0;
    if (m_taken.isEmpty())
        TakeInPending();
    if (!LineUsable())
        return 0;
    return static_cast<short>(std::min(qint64(m_taken.size()), kMaxInBufferCount));
}

bool CMSComm::SetInBufferCount(short count)
{
    if (count != 0 || !LineUsable())
        return false;

    m_taken.clear();
    if (!m_device->FlushInput()) {
        LoseLine(CLineDevice::Loss::Gone);
        return false;
    }
    // Bytes that were on their way up from the driver while it was emptied land just after; they
    // were on the line all the same.
    for (int round = 0; round < kMaxDrainRounds && LineUsable(); ++round) {
        TakeInPending();
        if (m_taken.isEmpty())
            break;
        m_taken.clear();
    }
    return LineUsable();
}

QByteArray CMSComm::GetInput()
{
    if (!LineUsable())
        return {};
    if (m_taken.isEmpty())
        TakeInPending();
    if (!LineUsable())
        return {};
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

    const QDeadlineTimer deadline(kTtyWriteTimeout);
    const int fd = m_device->Descriptor();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = m_device->Write(bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            LoseLine(CLineDevice::Loss::WriteFailed);
            return false;
        }
        // The driver is full: wait until it takes more, or give the write up.
        m_lease.RenewIfDue();
        pollfd writable{fd, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, m_lease.PollTimeout(deadline));
        if (ready == 0 && deadline.hasExpired())
            break;
        if (ready > 0 && (writable.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            LoseLine(CLineDevice::Loss::WriteFailed);
            return false;
        }
    }
    Trace(LinkTrace::Direction::HostToController, bytes.left(written));
    if (written < bytes.size()) {
        // What reached the driver of a write given up is thrown away with it.
        m_device->FlushOutput();
        return false;
    }
    return true;
}

bool CMSComm::WaitForInput(std::chrono::milliseconds timeout)
{
    if (!LineUsable())
        return false;
    const QDeadlineTimer deadline(std::max(timeout, std::chrono::milliseconds(0)));
    const qint64 before = m_taken.size();
    for (;;) {
        m_lease.RenewIfDue();
        pollfd readable{m_device->Descriptor(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, m_lease.PollTimeout(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && !deadline.hasExpired())
            continue;
        if (ready == 0)
            return false;
        if (ready < 0) {
            LoseLine(CLineDevice::Loss::Gone);
            return false;
        }
        ReadReported(readable.revents);
        if (!LineUsable())
            return false;
        if (m_taken.size() > before)
            return true;
    }
}

void CMSComm::DiscardUntilQuiet()
{
    DiscardUntilQuiet(QuietLine::kDirectQuiet);
}

void CMSComm::DiscardUntilQuiet(std::chrono::milliseconds quiet)
{
    const QuietLine::Window window = QuietLine::ForConsole(m_device->HoldsFor(), quiet);
    const QDeadlineTimer limit(window.limit);
    while (!limit.hasExpired()
           && WaitForInput(std::min(window.quiet, std::chrono::milliseconds(limit.remainingTime())))) {}
    SetInBufferCount(0);
}

// The reason is the device's to tell, before it closes.
void CMSComm::LoseLine(CLineDevice::Loss loss)
{
    const QString reason = QStringLiteral("%1: line lost (%2)").arg(m_devicePath, m_device->DescribeLoss(loss));
    Close();
    m_lineState = CommLineState::Lost;
    m_lineLostReason = reason;
}

// A hang-up found from the event loop, by the idle watch or by the guardian's end: no operation
// is there to fail, so the console is told.
void CMSComm::LoseLineWhileIdle()
{
    LoseLine(CLineDevice::Loss::HungUp);
    if (m_idleLossHandler)
        m_idleLossHandler();
}

CommOpenResult CMSComm::Open()
{
    m_devicePath = m_ports.DeviceFor(m_commPort);
    m_guardedAxes.clear();
    m_guardianProblem.clear();
    m_guardianQuickEnds = 0;
    if (m_devicePath.isEmpty())
        return OpenDiagnosis::NoSuchPort(m_commPort);
    m_device = TcpAddress::IsTcp(m_devicePath) ? static_cast<CLineDevice*>(&m_tcp) : &m_tty;
    if (std::optional<CommOpenResult> refused = m_device->CheckBeforeOpening(m_devicePath))
        return *refused;

    // The lock file comes first: the device of a program that holds it is left as it is, line
    // settings included. Without a folder for lock files the flock and the exclusive mode still
    // keep the device.
    if (m_device->TakesLockFile()) {
        switch (m_lockFile.Acquire(m_devicePath)) {
        case CLockFile::Outcome::Held:
            return OpenDiagnosis::Busy(m_devicePath, DescribeHolder(m_devicePath, m_lockFile.Holder()));
        case CLockFile::Outcome::Stale:
            return OpenDiagnosis::StaleLockFile(m_devicePath, CLockFile::PathFor(m_devicePath));
        case CLockFile::Outcome::Locked:
        case CLockFile::Outcome::NoFolder:
            break;
        }
    }

    const CommOpenResult opened = m_device->Open(m_devicePath);
    if (!opened.ok()) {
        m_lockFile.Release();
        return opened;
    }

    const std::optional<LineSettings> settings = LineSettings::Parse(m_settings);
    const CommOpenResult set =
        settings ? m_device->Apply(*settings, m_settings) : OpenDiagnosis::UnusableSettings(m_devicePath, m_settings);
    if (!set.ok()) {
        m_device->Close();
        m_lockFile.Release();
        return set;
    }
    m_device->Prepare();

    // Whatever reached the driver while nobody listened, or is still on its way from the
    // controller to a program that had the line before, belongs to no exchange of ours.
    m_device->FlushInput();
    m_lineState = CommLineState::Open;
    DiscardUntilQuiet();
    if (LineUsable()) {
        WatchWhileIdle();
        GuardLine();
    }

    CommOpenResult result;
    result.device = m_devicePath;
    return result;
}

void CMSComm::Trace(LinkTrace::Direction direction, const QByteArray& bytes)
{
    if (m_trace)
        m_trace->Record(direction, bytes);
}

// Every received byte passes here once, as it is taken from the driver.
void CMSComm::Take(const QByteArray& bytes)
{
    Trace(LinkTrace::Direction::ControllerToHost, bytes);
    m_taken += bytes;
}

void CMSComm::Close()
{
    // The console closes the line in order: whatever moved has been stopped.
    m_guardian.Dismiss();
    m_idleWatch.reset();
    m_device->Close();
    m_lockFile.Release();
    m_taken.clear();
}

void CMSComm::GuardAxis(char letter)
{
    if (m_guardedAxes.find(letter) == std::string::npos)
        m_guardedAxes += letter;
    m_guardian.GuardAxis(letter);
}

// What the process cannot catch (a kill, a crash, Qt ending the process when the X connection
// breaks) or does not notice (its own thread stopped, frozen or blocked) its guardian catches. A
// line without one still works; the operator is told.
void CMSComm::GuardLine()
{
    m_guardianProblem.clear();
    if (m_guardianProgram.isEmpty() || m_ports.OriginOf(m_commPort) == PortOrigin::Simulator)
        return;
    CLineGuardian::Line line;
    line.lineFd = m_device->Descriptor();
    line.device = m_devicePath;
    line.lockFile = m_lockFile.Path();
    line.latencyTimer = m_device->HoldsFor();
    if (m_trace && m_trace->IsOpen()) {
        line.traceFd = m_trace->FileDescriptor();
        line.traceOrigin = m_trace->Origin();
    }
    const QString problem = m_guardian.Start(m_guardianProgram, line);
    if (problem.isEmpty()) {
        for (const char axis : m_guardedAxes)
            m_guardian.GuardAxis(axis);
        m_lease.TellNewGuardian();
        return;
    }
    m_guardianProblem = QStringLiteral("the guardian could not start (%1)").arg(problem);
    if (std::exchange(m_guardianMissed, true))
        return;
    StandardError::Say(
        QStringLiteral("The guardian of %1 could not start (%2): an axis still moving when the console is "
                       "killed, crashes or stops answering will run on.")
            .arg(m_devicePath, problem));
}

// A guardian that ended while the console lives leaves the line unguarded: another one takes its
// place, unless the line itself is going, or the guardian does not last.
void CMSComm::GuardianEnded(const QString& how)
{
    if (!LineUsable())
        return;
    // A serial server that closed the connection has only shut its half of it.
    pollfd line{m_device->Descriptor(), POLLRDHUP, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)))
        LoseLineWhileIdle();
    else
        ReplaceGuardian("ended", how);
    if (m_guardianChanged)
        m_guardianChanged();
}

// A guardian that stopped answering could not have stopped the axes; the console has ended it.
// Found by a renewal, perhaps inside a wait on the line, another one takes its place at once,
// and the window is told from the event loop.
void CMSComm::GuardianStoppedAnswering(const QString& how)
{
    if (!LineUsable())
        return;
    ReplaceGuardian("stopped answering", how);
    if (m_guardianProblem.isEmpty())
        m_guardianReplaced = QStringLiteral("The guardian of %1 stopped answering (%2): the console ended it, and "
                                            "another one guards the line.")
                                 .arg(m_devicePath, how);
    TellGuardianChangeLater();
}

void CMSComm::ReplaceGuardian(const char* what, const QString& how)
{
    if (std::chrono::steady_clock::now() - m_guardian.StartedAt() < kGuardianShortLife
        && ++m_guardianQuickEnds >= kGuardianQuickEndsGivenUp) {
        m_guardianProblem = QStringLiteral("the guardian %1 at once (%2)").arg(QLatin1String(what), how);
        StandardError::Say(QStringLiteral("The guardian of %1 %2 at once (%3) and is not started again.")
                               .arg(m_devicePath, QLatin1String(what), how));
    } else {
        StandardError::Say(QStringLiteral("The guardian of %1 %2 (%3); another one takes its place.")
                               .arg(m_devicePath, QLatin1String(what), how));
        GuardLine();
    }
}

void CMSComm::TellGuardianChangeLater()
{
    if (!m_guardianNews) {
        m_guardianNews = std::make_unique<QTimer>();
        m_guardianNews->setSingleShot(true);
        m_guardianNews->setInterval(0);
        QObject::connect(m_guardianNews.get(), &QTimer::timeout, m_guardianNews.get(), [this] {
            if (m_guardianChanged)
                m_guardianChanged();
        });
    }
    m_guardianNews->start();
}

// Between two calls the console waits in the event loop. What the line brings meanwhile is taken
// as it comes, so a far end whose close leaves the line hung up is noticed once, there, and the
// watch is let go: a hung-up line would report itself readable without end.
void CMSComm::WatchWhileIdle()
{
    m_idleWatch = std::make_unique<QSocketNotifier>(m_device->Descriptor(), QSocketNotifier::Read);
    QObject::connect(m_idleWatch.get(), &QSocketNotifier::activated, m_idleWatch.get(), [this] {
        const int fd = m_device->Descriptor();
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 0) <= 0)
            return;
        bool hungUp = (readable.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (readable.revents & POLLIN) {
            hungUp = m_device->Read([this](const char* bytes, size_t count) {
                Take(QByteArray(bytes, qsizetype(count)));
            }) == TtyReadOutcome::HungUp
                     || hungUp;
        }
        if (!hungUp)
            return;
        // The watch cannot go from inside its own report; the line is let go just after.
        m_idleWatch->setEnabled(false);
        QMetaObject::invokeMethod(
            m_idleWatch.get(), [this] { LoseLineWhileIdle(); }, Qt::QueuedConnection);
    });
}

// What the driver holds is read here, straight from the descriptor.
void CMSComm::TakeInPending()
{
    pollfd readable{m_device->Descriptor(), POLLIN, 0};
    if (::poll(&readable, 1, 0) > 0)
        ReadReported(readable.revents);
}

void CMSComm::ReadReported(short revents)
{
    if (revents & POLLNVAL) {
        LoseLine(CLineDevice::Loss::Gone);
        return;
    }
    const TtyReadOutcome outcome =
        m_device->Read([this](const char* bytes, size_t count) { Take(QByteArray(bytes, qsizetype(count))); });
    if (outcome == TtyReadOutcome::HungUp)
        LoseLine(CLineDevice::Loss::HungUp);
}
