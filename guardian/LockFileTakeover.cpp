#include "guardian/LockFileTakeover.h"

#include "plain/LockFileContents.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

using LockFileContents::Holder;

// The first part of the file that the serial control reads too, and no more.
std::optional<std::string> ReadFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string contents;
    char chunk[512];
    ssize_t n = 0;
    while (contents.size() < LockFileContents::kMaxSize
           && ((n = ::read(fd, chunk, std::min(sizeof chunk, LockFileContents::kMaxSize - contents.size()))) > 0
               || (n < 0 && errno == EINTR))) {
        if (n > 0)
            contents.append(chunk, size_t(n));
    }
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    return contents;
}

// The holder a lock file names, with the file's contents.
struct Lock {
    Holder holder;
    std::string contents;
};

std::optional<Lock> ReadLock(const std::string& path)
{
    std::optional<std::string> contents = ReadFile(path);
    if (!contents)
        return std::nullopt;
    const std::optional<Holder> holder = LockFileContents::ReadHolder(*contents);
    if (!holder)
        return std::nullopt;
    return Lock{*holder, std::move(*contents)};
}

std::string ProgramName()
{
    char path[4096];
    // readlink adds no terminating zero; the length it returns marks the end.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "korvo-guardian";
    const std::string exe(path, size_t(n));
    // Without a slash, rfind gives npos, and adding one wraps to 0, which keeps the whole text.
    return exe.substr(exe.rfind('/') + 1);
}

// The new contents go to a file beside the old one, which then takes its name in one step: a
// reader never finds the lock file half written.
bool Replace(const std::string& path, const std::string& contents)
{
    // The file must sit in the same folder, since rename cannot cross file systems. The PID keeps
    // two running guardians from sharing a name.
    const std::string temporary = path + ".guardian-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure, or a truncated lock file would be renamed into place.
    const bool written = ::write(fd, contents.data(), contents.size()) == ssize_t(contents.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The guardian's PID in the form the holder's was written in.
std::string PidText(pid_t pid, Holder::Form form)
{
    if (form == Holder::Form::Binary) {
        const int binary = int(pid);
        return std::string(reinterpret_cast<const char*>(&binary), sizeof binary);
    }
    char text[32];
    if (form == Holder::Form::Padded)
        std::snprintf(text, sizeof text, "%*d", LockFileContents::kUucpPidWidth, int(pid));
    else
        std::snprintf(text, sizeof text, "%d", int(pid));
    return text;
}

// The guardian's lock file in place of the console's: its PID in the same form, and when the
// console's named its program on the next line, the guardian's program there, the lines after
// it as they were.
std::string TakenOver(const Lock& lock)
{
    std::string taken = PidText(::getpid(), lock.holder.form);
    if (lock.holder.form == Holder::Form::Binary)
        return taken;
    taken += '\n';
    const std::string& contents = lock.contents;
    const size_t lineEnd = contents.find('\n', lock.holder.end);
    if (lineEnd == std::string::npos)
        return taken;
    const size_t nameEnd = contents.find('\n', lineEnd + 1);
    if (nameEnd != std::string::npos && nameEnd > lineEnd + 1)
        taken += ProgramName() + '\n' + contents.substr(nameEnd + 1);
    return taken;
}

} // namespace

bool LockFileTakeover::TakeOver(const std::string& path, pid_t console)
{
    const std::optional<Lock> lock = ReadLock(path);
    if (!lock || lock->holder.pid != console)
        return false;
    if (!Replace(path, TakenOver(*lock)))
        return false;
    m_path = path;
    return true;
}

bool LockFileTakeover::Remove()
{
    if (m_path.empty())
        return false;
    const std::optional<Lock> lock = ReadLock(m_path);
    if (!lock || lock->holder.pid != ::getpid())
        return false;
    return ::unlink(m_path.c_str()) == 0;
}
