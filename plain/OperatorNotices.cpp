/*
 * Builds the path of a notices file under the user's state directory and appends lines to it.
 * Append makes the folders before the last slash, then opens, writes and closes the file on each
 * call, so nothing is kept open between calls. An empty path, passed up from StateHome, fails
 * before the disk is touched.
 */
#include "plain/OperatorNotices.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kFolder[] = "korvo-console";
constexpr char kFile[] = "guardian-notices";

std::string StateHome()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return state;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    return std::string(home) + "/.local/state";
}

// Every missing folder of the path.
bool MakeFolders(const std::string& path)
{
    // For "/a/b" the passes make "/a", then "/a/b": the search skips the root slash, and npos
    // makes substr return the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

} // namespace

namespace OperatorNotices {

std::string FilePath()
{
    const std::string home = StateHome();
    return home.empty() ? std::string() : home + '/' + kFolder + '/' + kFile;
}

bool Append(const std::string& line)
{
    const std::string path = FilePath();
    if (path.empty() || !MakeFolders(path.substr(0, path.rfind('/'))))
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string text = line + '\n';
    size_t written = 0;
    // A write may take only part of the text, so each pass goes on from the first byte not yet
    // written.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    ::close(fd);
    return written == text.size();
}

} // namespace OperatorNotices
