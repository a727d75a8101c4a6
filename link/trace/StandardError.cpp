#include "link/trace/StandardError.h"

#include "plain/KeptLines.h"

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The writer behind descriptor 2. Its writes block while the reader takes nothing, on a thread
// that nothing waits for: the descriptor's own flags stay as they are, shared as they are with a
// terminal, a pager and the guardian.
struct Writer {
    explicit Writer(const std::string& program)
        : kept(StandardError::kKeptBytes,
               [program](int lost) {
                   return program + ": the reader of standard error did not keep up: " + KeptLines::LinesLost(lost)
                          + '\n';
               }),
          fd(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
    {
    }

    bool IsIdle() const { return kept.IsEmpty() && !writing; }

    std::mutex mutex;
    std::condition_variable changed;
    KeptLines kept;
    bool writing = false; // lines taken and not yet written
    const int fd;
};

// Made once and never destroyed: Qt's messages come from any thread at any moment until the
// process ends, and the writing thread may still be held up by the reader then.
std::atomic<Writer*> g_writer{nullptr};

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(size_t(n));
    }
}

void Write(Writer& writer)
{
    std::unique_lock<std::mutex> lock(writer.mutex);
    for (;;) {
        writer.changed.wait(lock, [&writer] { return !writer.kept.IsEmpty(); });
        const std::string text = writer.kept.TakeAll();
        writer.writing = true;
        lock.unlock();
        WriteAll(writer.fd, text);
        lock.lock();
        writer.writing = false;
        writer.changed.notify_all();
    }
}

bool AwaitIdle(Writer& writer, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(writer.mutex);
    return writer.changed.wait_for(lock, limit, [&writer] { return writer.IsIdle(); });
}

void SayQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    StandardError::Say(qFormatLogMessage(type, context, message));
    // Qt ends the process when this returns.
    if (Writer* writer = g_writer.load(); type == QtFatalMsg && writer)
        AwaitIdle(*writer, StandardError::kEndMoment);
}

} // namespace

StandardError::StandardError(const QString& program)
{
    if (g_writer.load())
        return;
    // The console's one writer, for as long as the process lasts.
    auto* writer = new Writer(program.toStdString());
    std::thread([writer] { Write(*writer); }).detach();
    g_writer.store(writer);
    qInstallMessageHandler(SayQtMessage);
}

StandardError::~StandardError()
{
    AwaitIdle(*g_writer.load(), kEndMoment);
}

void StandardError::Say(const QString& line)
{
    const std::string text = line.toLocal8Bit().toStdString() + '\n';
    Writer* writer = g_writer.load();
    if (!writer) {
        WriteAll(STDERR_FILENO, text);
        return;
    }
    const std::lock_guard<std::mutex> lock(writer->mutex);
    writer->kept.Keep(text);
    writer->changed.notify_all();
}
