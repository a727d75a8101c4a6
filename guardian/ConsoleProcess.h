#pragma once

#include <chrono>

#include <sys/types.h>

// The console's process, held from the guardian's start, so that its end is known for certain:
// the socket to the guardian closes with the console's last descriptor, which a process being
// ended gives up before it is gone; one at idle priority on a busy machine may linger there for
// a long moment, and must not find the guardian's stop on the line when it goes on.
class ConsoleProcess
{
public:
    explicit ConsoleProcess(pid_t pid);
    ~ConsoleProcess();
    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    // Waits until the process has gone, at most until the deadline; true when it has.
    bool WaitUntilGone(std::chrono::steady_clock::time_point deadline) const;

private:
    bool HasGone() const;

    const pid_t m_pid;
    const bool m_wasParent;
    int m_processFd = -1;
};
