#pragma once

// A server a suite starts for its own use (an X server, a compositor) ends with the suite, however
// the suite ends: one killed outright (SIGKILL, CTest's time-out) cannot stop it itself, so the
// kernel tells the server, with SIGTERM, that its parent has gone.

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

inline void EndsWithTheSuite(QProcess& server)
{
    const pid_t suite = ::getpid();
    server.setChildProcessModifier([suite] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A suite that ended before the call above left nobody to send the signal.
        if (::getppid() != suite)
            ::_exit(1);
    });
}
