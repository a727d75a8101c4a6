#pragma once

#include <string>

#include <sys/types.h>

// The console's lock file, taken over while the guardian works on the line, so that no other
// program finds it stale meanwhile, and removed once the line is released. The file is read as
// the console reads it (plain/LockFileContents.h); a second line, when there is one, names the
// holder's program.
class LockFileTakeover
{
public:
    // Takes the file over when it names the console's process: it then names the guardian's, in
    // the same form. False, and nothing changed, when it names another process or cannot be read.
    bool TakeOver(const std::string& path, pid_t console);
    // Removes the file taken over, when it still names the guardian.
    bool Remove();

private:
    std::string m_path;
};
