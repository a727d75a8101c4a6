/*
 * Plays a serial controller behind a pseudo-terminal, with one thread doing all the line's input
 * and output. Each host byte read gets a due time, goes to the model when that time comes, and the
 * model's answer is bent by the faults and queued with due times of its own. Between rounds the
 * thread sleeps until the next due time, a readable or writable line, or a wake through the
 * eventfd. Other threads reach the model under its mutex, which first brings its clock up to the
 * present.
 */
#include "sim/SimEndpoint.h"

#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr quint8 kCr = '\r';

// Reads errno, so it must be called straight after the failing call. Start passes its result to
// fail as an argument, which is evaluated before CloseLine can change errno.
QString SystemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Wakes the thread's wait. A failed write means the counter is full, which wakes it as well.
void Wake(int eventFd)
{
    // An eventfd accepts writes of a full 8-byte integer and adds it to its counter.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(eventFd, &one, sizeof one);
}

qint64 ToNs(std::chrono::milliseconds ms)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(ms).count();
}
} // namespace

SimEndpoint::SimEndpoint(const SimEndpointConfig& config)
    : m_config(config), m_trace(config.keepTrace), m_model(config.model), m_pacing(config.pacing)
{
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_faults.SetWake([this] {
        if (m_wake >= 0)
            Wake(m_wake);
    });
}

SimEndpoint::~SimEndpoint()
{
    // The thread waits on the eventfd, so it must have ended before that descriptor is closed.
    Stop();
    m_faults.SetWake(nullptr);
    if (m_wake >= 0)
        ::close(m_wake);
}

bool SimEndpoint::Start(QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        CloseLine();
        return false;
    };
    if (m_started)
        return fail(QStringLiteral("the endpoint was started before"));
    if (m_wake < 0)
        return fail(SystemError("eventfd"));

    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail(SystemError("posix_openpt"));
    // The slave side can be opened only after it has been granted and unlocked.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail(SystemError("unlockpt"));
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail(SystemError("ptsname_r"));
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return fail(SystemError("open of the slave side"));

    // Without raw mode the terminal layer would echo bytes, translate CR and hold input back until
    // a line is complete. VMIN 1 with VTIME 0 lets a blocking read return as soon as one byte is
    // there.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0)
        return fail(SystemError("tcgetattr"));
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0)
        return fail(SystemError("tcsetattr"));
    // The thread must not get stuck in a write when the host stops reading; a full line then shows
    // as EAGAIN, which WriteDue handles.
    if (::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0)
        return fail(SystemError("fcntl"));

    m_slavePath = QString::fromLocal8Bit(name);
    // The clock's zero is set before the thread starts and before m_started lets SyncModel move
    // the model, since both measure from it.
    m_start = std::chrono::steady_clock::now();
    m_started = true;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void SimEndpoint::Stop()
{
    if (!m_started || !m_thread.joinable())
        return;
    // The flag is set before the wake; the other way round the thread could wake, find no request
    // and go back to sleep.
    m_stopRequested = true;
    Wake(m_wake);
    // The thread uses the descriptors until it ends, so the join comes before they are closed.
    m_thread.join();
    CloseLine();
    m_running = false;
    m_trace.FinishStream();
}

void SimEndpoint::CloseLine()
{
    // The descriptors are set to -1 afterwards, so Stop can call this again after Unplug has
    // already closed the line.
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
}

qint64 SimEndpoint::NowNs() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start).count();
}

// Brings the model forward to the given time; the caller must hold m_modelMutex. A target at or
// behind the model's clock changes nothing, which matters because a host byte is applied at its
// due time, and a reader may already have moved the model past that.
void SimEndpoint::SyncModel(qint64 timeNs) const
{
    const std::chrono::microseconds target(timeNs / 1000);
    if (m_started && target > m_model.Now())
        m_model.Advance(target - m_model.Now());
}

qint64 SimEndpoint::Position(int axis) const
{
    QMutexLocker lock(&m_modelMutex);
    SyncModel(NowNs());
    return m_model.Position(axis);
}

quint8 SimEndpoint::StatusByte(int axis) const
{
    QMutexLocker lock(&m_modelMutex);
    SyncModel(NowNs());
    return m_model.StatusByte(axis);
}

bool SimEndpoint::IsMoving(int axis) const
{
    QMutexLocker lock(&m_modelMutex);
    SyncModel(NowNs());
    return m_model.IsMoving(axis);
}

int SimEndpoint::UnknownCommandCount() const
{
    QMutexLocker lock(&m_modelMutex);
    return m_model.UnknownCommandCount();
}

void SimEndpoint::SetPosition(int axis, qint64 counter)
{
    QMutexLocker lock(&m_modelMutex);
    // The time up to now is spent on the old position, so it is not added to the new counter
    // later.
    SyncModel(NowNs());
    m_model.SetPosition(axis, counter);
}

void SimEndpoint::Run()
{
    while (!m_stopRequested) {
        qint64 now = NowNs();
        if (m_faults.TakeUnplugNow()) {
            Unplug(now);
            break;
        }
        for (const char c : m_faults.TakeStray())
            Queue(quint8(c), now);

        // Bytes are taken in the order they came, so a front byte that is not yet due holds back
        // those behind it. After the byte that pulls the line, the rest no longer reach the model.
        while (!m_incoming.empty() && m_incoming.front().dueNs <= now) {
            const TimedByte b = m_incoming.front();
            m_incoming.pop_front();
            TakeHostByte(b.byte, b.dueNs, now);
            if (m_pullLine)
                break;
        }
        if (m_pullLine) {
            Unplug(now);
            break;
        }
        if (!WriteDue(now))
            break;

        // The earliest due time decides how long to sleep, and -1 means sleep until something
        // happens. While the line is blocked, outgoing bytes are left out: they are overdue, so
        // the timeout would be 0 and the loop would spin. POLLOUT ends that wait instead.
        qint64 next = -1;
        if (!m_incoming.empty())
            next = m_incoming.front().dueNs;
        if (!m_outgoing.empty() && !m_writeBlocked)
            next = next < 0 ? m_outgoing.front().dueNs : std::min(next, m_outgoing.front().dueNs);
        timespec timeout{};
        if (next >= 0) {
            // With now at 5'000'000 and the next byte due at 6'041'667 the wait is 1'041'667 ns;
            // an overdue byte gives 0. ppoll takes nanoseconds, where poll's whole milliseconds
            // would be too coarse for one frame.
            const qint64 wait = std::max<qint64>(0, next - now);
            timeout.tv_sec = wait / 1'000'000'000;
            timeout.tv_nsec = wait % 1'000'000'000;
        }
        pollfd fds[2] = {{m_master, short(POLLIN | (m_writeBlocked ? POLLOUT : 0)), 0}, {m_wake, POLLIN, 0}};
        // After EINTR the revents are still 0 as set above, so the checks below do nothing and the
        // loop goes round again.
        if (::ppoll(fds, 2, next >= 0 ? &timeout : nullptr, nullptr) < 0 && errno != EINTR)
            break;

        if (fds[1].revents & POLLIN) {
            // Reading resets the counter; left as it is, it would make every later wait return at
            // once.
            quint64 count;
            [[maybe_unused]] const ssize_t drained = ::read(m_wake, &count, sizeof count);
        }
        if (fds[0].revents & POLLOUT)
            m_writeBlocked = false;
        if (fds[0].revents & POLLIN) {
            char buffer[512];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            // The wait may have been long, so the clock is read again before the bytes are
            // stamped.
            now = NowNs();
            for (ssize_t i = 0; i < n; ++i) {
                qint64 due = now;
                // Bytes read in one go are spread over the line's frames. Three bytes read at
                // 10'000'000 on an idle line fall due at 11'041'667, 12'083'334 and 13'125'001.
                if (m_pacing)
                    due = std::max(now, m_lastIncomingNs) + kByteTime.count();
                m_lastIncomingNs = due;
                m_incoming.push_back({quint8(buffer[i]), due});
            }
        }
    }
}

void SimEndpoint::TakeHostByte(quint8 byte, qint64 dueNs, qint64 nowNs)
{
    // The faults as they stand when the byte arrives: a fault cleared by someone who saw this
    // byte in the trace does not reach back to its answer.
    const SimFaultSettings faults = m_faults.Settings();
    const bool pull = m_faults.CountHostByte();
    m_trace.Record(TraceDirection::HostToController, nowNs, byte);
    QByteArray answer;
    {
        // The note goes in under the model's lock, so whoever sees the model's count sees it.
        QMutexLocker lock(&m_modelMutex);
        SyncModel(dueNs);
        answer = m_model.Receive(char(byte));
        // The outcome is asked for only at a CR, so one command gives at most one note.
        const SimCommandOutcome outcome = byte == kCr ? m_model.LastOutcome() : SimCommandOutcome::None;
        if (outcome == SimCommandOutcome::Unknown || outcome == SimCommandOutcome::Rejected) {
            const QString command = QString::fromLatin1(m_model.LastCommand());
            m_trace.Note(nowNs, outcome == SimCommandOutcome::Unknown
                                    ? QStringLiteral("unknown command \"%1\" ignored").arg(command)
                                    : QStringLiteral("command \"%1\" refused").arg(command));
        }
    }

    // The byte that pulls the line has been traced and carried out by the model; just its answer
    // is dropped.
    if (pull)
        m_pullLine = true;
    else
        Answer(answer, byte == kCr, std::max(dueNs, nowNs), faults);
}

void SimEndpoint::Answer(const QByteArray& bytes, bool reply, qint64 readyNs, const SimFaultSettings& faults)
{
    if (bytes.isEmpty())
        return;
    // Silence swallows acknowledgements and replies alike, noReply just the replies. The model has
    // already acted on the byte.
    if (faults.silent || (reply && faults.noReply))
        return;

    QByteArray data = bytes;
    qint64 start = readyNs;
    qint64 gap = 0;
    if (reply) {
        if (faults.replyWithoutCr && data.endsWith(char(kCr)))
            data.chop(1);
        start += ToNs(faults.replyDelay);
        gap = ToNs(faults.splitReply);
    } else {
        if (!faults.wrongAck.isEmpty())
            data = faults.wrongAck;
        start += ToNs(faults.ackDelay);
        gap = ToNs(faults.splitAck);
    }
    // With a gap of 20 ms the bytes are ready at start, start + 20 ms, start + 40 ms and so on.
    // The first carries no gap, as it need not keep apart from what was sent before it.
    for (int i = 0; i < data.size(); ++i)
        Queue(quint8(data[i]), start + i * gap, i > 0 ? gap : 0);
    if (!reply) {
        // These share the ready time of the last acknowledgement byte and carry no gap, so they
        // follow it directly.
        for (const char c : faults.ackStray)
            Queue(quint8(c), start + (data.size() - 1) * gap);
    }
}

void SimEndpoint::Queue(quint8 byte, qint64 readyNs, qint64 gapNs)
{
    // A byte cannot overtake the one queued before it. With pacing, a byte ready at 5'000'000
    // behind one due at 5'500'000 leaves at 6'541'667.
    qint64 due = std::max(readyNs, m_lastOutgoingNs);
    if (m_pacing)
        due += kByteTime.count();
    m_lastOutgoingNs = due;
    m_outgoing.push_back({byte, due, gapNs});
}

// Sends the due bytes in one write and returns false only when the write fails for good. A blocked
// line is no failure: the bytes stay queued until POLLOUT clears the flag.
bool SimEndpoint::WriteDue(qint64 nowNs)
{
    if (m_writeBlocked)
        return true;
    QByteArray chunk;
    for (auto it = m_outgoing.begin(); it != m_outgoing.end() && it->dueNs <= nowNs; ++it) {
        // A byte with a gap must start a write of its own, or the host could read it together with
        // the one before. The gap counts from the actual write: if the first byte went out late at
        // 120 ms with a gap of 50 ms, a second one due at 150 ms is moved to 170 ms.
        if (it->gapNs > 0) {
            if (!chunk.isEmpty())
                break;
            if (nowNs < m_lastWrittenNs + it->gapNs) {
                it->dueNs = m_lastWrittenNs + it->gapNs;
                break;
            }
        }
        chunk.append(char(it->byte));
    }
    if (chunk.isEmpty())
        return true;

    // Into the trace first: a host that has read a byte finds it there.
    const qint64 written = NowNs();
    // Taken from a fresh clock reading, as nowNs dates from the start of the round.
    m_lastWrittenNs = written;
    m_trace.Offer(written, chunk);
    const ssize_t n = ::write(m_master, chunk.constData(), size_t(chunk.size()));
    const ssize_t sent = std::max<ssize_t>(n, 0);
    m_trace.Confirm(int(sent));
    // Bytes the line did not take stay at the front for the next attempt.
    m_outgoing.erase(m_outgoing.begin(), m_outgoing.begin() + sent);
    if (n < 0 && errno != EAGAIN && errno != EINTR)
        return false;
    // A short write or EAGAIN means the line is full, so the thread waits for POLLOUT. An
    // interrupted write says nothing about room and is simply tried again in the next round.
    m_writeBlocked = sent < chunk.size() && !(n < 0 && errno == EINTR);
    return true;
}

void SimEndpoint::Unplug(qint64 nowNs)
{
    // Set before the line closes, so whoever notices the hang-up finds the flag already true. This
    // runs on the endpoint's thread, and Run leaves its loop right afterwards because the
    // descriptors are gone.
    m_unplugged = true;
    m_trace.Note(nowNs, QStringLiteral("line unplugged"));
    CloseLine();
}
