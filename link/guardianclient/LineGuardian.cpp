#include "link/guardianclient/LineGuardian.h"

#include "plain/GuardianProtocol.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A guardian told to leave is blocked in poll() and ends at once; one that does not end within
// this is left to the system rather than keep the console from going on.
constexpr auto kLeaveTimeout = 500ms;
constexpr auto kLookAgain = 1ms;

// Duplicates above the guardian's own numbers, so that placing one at its number never closes
// another that is still to be placed.
constexpr int kFirstSpareFd = 10;

QString SystemError(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// What the guardian needs to start with, placed at its numbers in the child, and nothing else of
// the console's: no X connection, no other descriptor.
class SpawnActions
{
public:
    SpawnActions()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    ~SpawnActions()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        for (const int fd : m_spares)
            ::close(fd);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool Place(int fd, int number)
    {
        const int spare = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstSpareFd);
        if (spare < 0)
            return false;
        m_spares.push_back(spare);
        return posix_spawn_file_actions_adddup2(&m_actions, spare, number) == 0;
    }
    const posix_spawn_file_actions_t* CloseFrom(int number)
    {
        posix_spawn_file_actions_addclosefrom_np(&m_actions, number);
        return &m_actions;
    }

private:
    posix_spawn_file_actions_t m_actions;
    std::vector<int> m_spares;
};

// A session of its own, so that the signals of the console's terminal or session do not reach
// it, with every signal at its default and none blocked, whatever the console set for itself.
class SpawnAttributes
{
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&m_attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* Get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

} // namespace

CLineGuardian::~CLineGuardian()
{
    Release();
}

QString CLineGuardian::Start(const QString& program, const Line& line)
{
    Dismiss();

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return SystemError("no socket pair", errno);
    const int console = pair[0];
    const int guardian = pair[1];

    const bool traced = line.traceFd >= 0;
    SpawnActions actions;
    bool placed =
        actions.Place(line.lineFd, GuardianProtocol::kLineFd) && actions.Place(guardian, GuardianProtocol::kConsoleFd);
    if (traced)
        placed = placed && actions.Place(line.traceFd, GuardianProtocol::kTraceFd);
    const int placeError = placed ? 0 : errno;
    ::close(guardian);
    if (!placed) {
        ::close(console);
        return SystemError("no descriptor for the guardian", placeError);
    }

    QByteArrayList arguments{program.toLocal8Bit(), GuardianProtocol::kDeviceOption, line.device.toLocal8Bit(),
                             GuardianProtocol::kConsolePidOption,
                             QByteArray::number(line.console > 0 ? line.console : ::getpid())};
    if (!line.lockFile.isEmpty())
        arguments << GuardianProtocol::kLockFileOption << line.lockFile.toLocal8Bit();
    if (line.latencyTimer.count() > 0)
        arguments << GuardianProtocol::kLatencyTimerOption << QByteArray::number(qint64(line.latencyTimer.count()));
    if (traced) {
        const auto origin = std::chrono::nanoseconds(line.traceOrigin.time_since_epoch()).count();
        arguments << GuardianProtocol::kTraceOriginOption << QByteArray::number(qint64(origin));
    }
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const SpawnAttributes attributes;
    const int closeFrom = (traced ? GuardianProtocol::kTraceFd : GuardianProtocol::kConsoleFd) + 1;
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, argv[0], actions.CloseFrom(closeFrom), attributes.Get(), argv.data(), environ);
    if (error != 0) {
        ::close(console);
        return SystemError(argv[0], error);
    }
    m_socket = console;
    m_pid = pid;
    m_startedAt = std::chrono::steady_clock::now();
    m_unanswered.clear();
    m_leaseHeld = false;
    WatchForEnd();
    if (!m_questions) {
        m_questions = std::make_unique<QTimer>();
        m_questions->setInterval(GuardianProtocol::kQuestionPeriod);
        // While the lease is held, its renewals are the questions.
        QObject::connect(m_questions.get(), &QTimer::timeout, m_questions.get(), [this] {
            if (!m_leaseHeld)
                Ask(GuardianProtocol::kQuestion);
        });
    }
    m_questions->start();
    return {};
}

void CLineGuardian::GuardAxis(char letter)
{
    Tell(letter);
}

void CLineGuardian::RenewLease()
{
    m_leaseHeld = true;
    Ask(GuardianProtocol::kLeaseRenew);
    m_lastRenewal = std::chrono::steady_clock::now();
}

void CLineGuardian::EndLease()
{
    m_leaseHeld = false;
    Tell(GuardianProtocol::kLeaseEnd);
}

void CLineGuardian::Ask(char question)
{
    if (!IsRunning())
        return;
    if (!AnswersInTime()) {
        EndStoppedGuardian();
        return;
    }
    const auto asked = std::chrono::steady_clock::now();
    if (::send(m_socket, &question, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
        m_unanswered.push_back(asked);
}

// What the guardian has answered so far, without waiting; its end is left to the end watch.
void CLineGuardian::TakeAnswers()
{
    for (;;) {
        char bytes[64];
        const ssize_t n = ::recv(m_socket, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == GuardianProtocol::kAnswer && !m_unanswered.empty())
                m_unanswered.pop_front();
        }
    }
}

bool CLineGuardian::AnswersInTime()
{
    TakeAnswers();
    if (m_unanswered.empty())
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_unanswered.front() < GuardianProtocol::kLeaseTime)
        return true;
    // A console that itself let its lease wait that long may be being ended by its guardian at
    // this moment, which must then not be ended in turn: the guardian is judged at the next
    // renewal, when it has had its answers' time again.
    return m_leaseHeld && now - m_lastRenewal >= GuardianProtocol::kLeaseTime;
}

// The guardian is the console's child, so its PID is its own until it is reaped. It has sent
// nothing on the line, and once killed it runs none of its own code again: it never takes the
// close of its socket for the console's end.
void CLineGuardian::EndStoppedGuardian()
{
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_unanswered.front());
    ::kill(m_pid, SIGKILL);
    Reap();
    Release();
    if (m_stoppedAnswering)
        m_stoppedAnswering(QStringLiteral("no answer for %1 ms").arg(waited.count()));
}

void CLineGuardian::Dismiss()
{
    if (!IsRunning())
        return;
    Tell(GuardianProtocol::kLeave);
    Release();
    // Reaped here, so that no guardian of a line closed long ago lingers as a zombie.
    Reap();
}

QString CLineGuardian::Reap()
{
    QString how;
    const auto giveUp = std::chrono::steady_clock::now() + kLeaveTimeout;
    while (m_pid > 0) {
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid) {
            how = WIFSIGNALED(status) ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                                      : QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
            m_pid = -1;
        } else if ((ended < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= giveUp) {
            m_pid = -1;
        } else {
            std::this_thread::sleep_for(kLookAgain);
        }
    }
    return how;
}

// The guardian writes nothing to the console but its answers: once they are taken, its end of the
// socket is readable only when it closes, with the guardian's end.
void CLineGuardian::WatchForEnd()
{
    m_endWatch = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    QObject::connect(m_endWatch.get(), &QSocketNotifier::activated, m_endWatch.get(), [this] {
        TakeAnswers();
        char byte = 0;
        const ssize_t n = ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
            return;
        m_reportingEnd = true;
        EndedOnItsOwn();
        m_reportingEnd = false;
    });
}

void CLineGuardian::EndedOnItsOwn()
{
    Release();
    const QString how = Reap();
    if (m_ended)
        m_ended(how.isEmpty() ? QStringLiteral("it ended") : how);
}

void CLineGuardian::Tell(char byte)
{
    if (!IsRunning())
        return;
    // A guardian that is gone must not end the console with SIGPIPE.
    [[maybe_unused]] const ssize_t sent = ::send(m_socket, &byte, 1, MSG_NOSIGNAL);
}

// The guardian learns that the console's end has closed; it takes that for the console's end
// unless it was told to leave first.
void CLineGuardian::Release()
{
    // A watch that is reporting goes once its report is done.
    if (m_endWatch && m_reportingEnd) {
        m_endWatch->setEnabled(false);
        m_endWatch.release()->deleteLater();
    }
    m_endWatch.reset();
    if (m_questions)
        m_questions->stop();
    m_unanswered.clear();
    if (m_socket < 0)
        return;
    ::close(m_socket);
    m_socket = -1;
}
