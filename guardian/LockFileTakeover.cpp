/*
 * Moves a serial line's lock file from the console's process to this one and deletes it at the
 * end. TakeOver reads and parses the file, checks the PID in it, and swaps in new contents of the
 * same layout. Only a successful TakeOver sets m_path, and Remove does nothing without it. Both
 * methods read the file afresh and leave it alone unless it names the expected process.
 */
#include "guardian/LockFileTakeover.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A lock file is a few short lines.
constexpr size_t kMaxLockFileSize = 4096;
constexpr int kUucpPidWidth = 10;

// A symbolic link as the last part of the path is refused. A file above the size limit yields
// nothing at all rather than a shortened text.
std::optional<std::string> ReadFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string contents;
    char chunk[512];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            contents.append(chunk, size_t(n));
        if (contents.size() > kMaxLockFileSize)
            break;
    }
    ::close(fd);
    // An interrupted read stays in the loop, so a negative count here is a real error.
    if (n < 0 || contents.size() > kMaxLockFileSize)
        return std::nullopt;
    return contents;
}

struct LockContents {
    pid_t pid = 0;
    bool padded = false;      // the PID in ten characters, as UUCP programs write it
    bool hasName = false;     // a second line names the program
    std::string rest;         // the lines after the name, as they are
};

// Six spaces, "1234", a newline, a name and a newline give PID 1234, padded, with a name and an
// empty rest.
std::optional<LockContents> Parse(const std::string& contents)
{
    LockContents lock;
    size_t i = 0;
    while (i < contents.size() && contents[i] == ' ')
        ++i;
    const size_t digits = i;
    long long pid = 0;
    while (i < contents.size() && contents[i] >= '0' && contents[i] <= '9' && pid < 1'000'000'000)
        pid = pid * 10 + (contents[i++] - '0');
    // The number must have at least one digit and run up to a newline or the end of the file:
    // "12ab" and an empty file are both refused.
    if (i == digits || (i < contents.size() && contents[i] != '\n'))
        return std::nullopt;
    lock.pid = pid_t(pid);
    // digits is the index of the first digit, so above zero means that spaces came before it.
    lock.padded = digits > 0;
    if (i == contents.size())
        return lock;
    const size_t nameEnd = contents.find('\n', i + 1);
    lock.hasName = nameEnd != std::string::npos && nameEnd > i + 1;
    if (nameEnd != std::string::npos)
        lock.rest = contents.substr(nameEnd + 1);
    return lock;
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

// PID 4711 becomes six spaces and "4711" when padded, and plain "4711" otherwise.
std::string PidText(pid_t pid, bool padded)
{
    char text[32];
    if (padded)
        std::snprintf(text, sizeof text, "%*d", kUucpPidWidth, int(pid));
    else
        std::snprintf(text, sizeof text, "%d", int(pid));
    return text;
}

} // namespace

bool LockFileTakeover::TakeOver(const std::string& path, pid_t console)
{
    const std::optional<std::string> contents = ReadFile(path);
    const std::optional<LockContents> lock = contents ? Parse(*contents) : std::nullopt;
    // An unreadable file, a malformed one and one held by another process all end here, before
    // anything is written.
    if (!lock || lock->pid != console)
        return false;
    std::string taken = PidText(::getpid(), lock->padded) + '\n';
    if (lock->hasName)
        taken += ProgramName() + '\n' + lock->rest;
    if (!Replace(path, taken))
        return false;
    m_path = path;
    return true;
}

bool LockFileTakeover::Remove()
{
    if (m_path.empty())
        return false;
    // Another program may have replaced the file since TakeOver, so its PID is checked again
    // before the file is deleted.
    const std::optional<std::string> contents = ReadFile(m_path);
    const std::optional<LockContents> lock = contents ? Parse(*contents) : std::nullopt;
    if (!lock || lock->pid != ::getpid())
        return false;
    return ::unlink(m_path.c_str()) == 0;
}
