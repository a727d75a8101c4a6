#include "link/trace/LinkTrace.h"

#include "link/trace/StandardError.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How often a FIFO that nobody reads is looked at for a reader.
constexpr auto kReaderLook = 200ms;

bool IsFifo(const QString& path)
{
    struct stat status {};
    return ::stat(path.toLocal8Bit().constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

int OpenNonBlocking(const QString& path)
{
    // A terminal opened here does not become the console's controlling terminal.
    return ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0644);
}

} // namespace

LinkTrace::LinkTrace()
    : m_kept(kKeptBytes, [this](int lost) { return LossLine(lost); }),
      m_bursts([this](const std::string& line) { WriteLine(line); })
{
}

LinkTrace::~LinkTrace()
{
    Close();
}

bool LinkTrace::Open(const QString& path, QString* error)
{
    Close();
    m_path = path;
    m_kept.Clear();
    m_kept.Keep(TraceFormat::Heading());
    m_fd = OpenNonBlocking(path);
    // Opening a FIFO for writing fails until somebody opens it for reading; the trace waits.
    const bool readerAwaited = m_fd < 0 && errno == ENXIO && IsFifo(path);
    if (m_fd < 0 && !readerAwaited) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_open = true;
    if (m_fd >= 0 && !Flush()) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
        m_open = false;
        return false;
    }
    m_origin = std::chrono::steady_clock::now();
    Watch();
    return true;
}

void LinkTrace::Record(Direction direction, const QByteArray& bytes)
{
    if (m_open)
        Record(direction, bytes, std::chrono::nanoseconds(std::chrono::steady_clock::now() - m_origin).count());
}

void LinkTrace::Record(Direction direction, const QByteArray& bytes, qint64 timeNs)
{
    m_bursts.Record(direction, std::string_view(bytes.constData(), size_t(bytes.size())), timeNs);
}

void LinkTrace::Close()
{
    if (!m_open)
        return;
    m_bursts.Finish();
    m_drained.reset();
    m_readerAwaited.reset();
    if (m_fd >= 0) {
        Flush();
        ::close(m_fd);
    }
    m_fd = -1;
    m_open = false;
    m_kept.Clear();
}

void LinkTrace::WriteLine(const std::string& line)
{
    if (!m_open)
        return;
    m_kept.Keep(line);
    if (m_fd < 0)
        OpenWaitingFifo();
    // Pushed to the file at once, so that what the console said before a crash is there.
    else if (!Flush())
        GiveUp(errno);
}

bool LinkTrace::Flush()
{
    if (!m_kept.WriteTo(m_fd))
        return false;
    Watch();
    return true;
}

std::string LinkTrace::LossLine(int lost) const
{
    const qint64 now = std::chrono::nanoseconds(std::chrono::steady_clock::now() - m_origin).count();
    return TraceFormat::NoteLine(now, "the trace's reader did not keep up: " + KeptLines::LinesLost(lost));
}

void LinkTrace::OpenWaitingFifo()
{
    m_fd = ::open(m_path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        if (errno != ENXIO)
            GiveUp(errno);
        else
            Watch();
        return;
    }
    // Stopped, not destroyed: this may run from the timer's own signal.
    if (m_readerAwaited)
        m_readerAwaited->stop();
    if (!Flush())
        GiveUp(errno);
}

// The event loop writes what is kept as the reader drains, and looks for the reader of a FIFO
// that had none; before the application has its event loop (the heading), nothing is watched.
void LinkTrace::Watch()
{
    if (!QCoreApplication::instance())
        return;
    if (m_fd < 0 && m_open && !m_readerAwaited) {
        m_readerAwaited = std::make_unique<QTimer>();
        m_readerAwaited->setInterval(kReaderLook);
        QObject::connect(m_readerAwaited.get(), &QTimer::timeout, m_readerAwaited.get(), [this] { OpenWaitingFifo(); });
        m_readerAwaited->start();
    }
    if (m_fd >= 0 && !m_kept.IsEmpty() && !m_drained) {
        m_drained = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        QObject::connect(m_drained.get(), &QSocketNotifier::activated, m_drained.get(), [this] {
            if (!Flush())
                GiveUp(errno);
        });
    }
    if (m_drained)
        m_drained->setEnabled(!m_kept.IsEmpty());
}

// A trace that cannot be written is given up and said so once; the line itself goes on.
void LinkTrace::GiveUp(int error)
{
    StandardError::Say(
        QStringLiteral("The line trace %1 stopped: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(error))));
    // Stopped, not destroyed: this may run from their own signals.
    if (m_drained)
        m_drained->setEnabled(false);
    if (m_readerAwaited)
        m_readerAwaited->stop();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_open = false;
    m_kept.Clear();
}
