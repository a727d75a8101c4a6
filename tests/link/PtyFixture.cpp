/*
 * Opens a serial device from a forked child, as root or as an unprivileged user, and brings the
 * outcome back to the test. The child writes the error number, a newline and the text into a pipe;
 * the parent reads to the end, reaps the child and parses the report.
 */
#include "tests/link/PtyFixture.h"

#include <csignal>

#include <grp.h>
#include <sys/wait.h>

bool DropToNobody()
{
    // The user id goes last: once root is given up, the groups can no longer be changed.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0
           && ::setresuid(kNobody, kNobody, kNobody) == 0;
}

ChildOpen OpenInChild(const QString& device, bool asNobody)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {};
    }
    if (child == 0) {
        ::close(channel[0]);
        if (asNobody && !DropToNobody())
            ::_exit(2);
        CMSComm comm;
        PortMap ports;
        ports.Map(1, device);
        comm.SetPortMap(ports);
        const CommOpenResult result = comm.SetPortOpen(true);
        comm.SetPortOpen(false);
        const QByteArray report = QByteArray::number(int(result.error)) + '\n' + result.text.toUtf8();
        const bool sent = ::write(channel[1], report.constData(), size_t(report.size())) == report.size();
        ::_exit(sent ? 0 : 3);
    }

    ::close(channel[1]);
    QByteArray report;
    const QDeadlineTimer deadline(kTimeoutMs);
    for (;;) {
        pollfd ready{channel[0], POLLIN, 0};
        if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0)
            break;
        char chunk[512];
        const ssize_t got = ::read(channel[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        report.append(chunk, got);
    }
    ::close(channel[0]);
    // Without the kill, waitpid would block for as long as a stuck child lives.
    if (deadline.hasExpired())
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    ChildOpen result;
    // Only the first newline separates: "5\na\nb" gives error 5 and text "a\nb".
    const qsizetype newline = report.indexOf('\n');
    // A child that failed or was killed leaves error at -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || newline < 0)
        return result;
    result.error = report.left(newline).toInt();
    result.text = QString::fromUtf8(report.mid(newline + 1));
    return result;
}
