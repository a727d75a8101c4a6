#pragma once

// The far end of a serial line that a suite of the link layer owns, and openings of its device
// as another program would make them.

#include "link/line/MSComm.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

constexpr int kTimeoutMs = 10000;
constexpr uid_t kNobody = 65534;

// The far end of the line: the master side of a pseudo-terminal the test owns. The control opens
// the slave side by its path, as it would open a serial device.
class Pty
{
public:
    Pty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            CloseMaster();
            return;
        }
        char name[128] = {};
        if (::ptsname_r(m_master, name, sizeof name) != 0) {
            CloseMaster();
            return;
        }
        m_slavePath = QString::fromLocal8Bit(name);
        termios raw{};
        ::tcgetattr(m_master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_master, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool IsValid() const { return m_master >= 0; }
    QString SlavePath() const { return m_slavePath; }

    // Linux applies the terminal ioctls of a master to its slave, so this is the slave's line
    // setting as the control left it.
    termios SlaveTermios() const
    {
        termios settings{};
        ::tcgetattr(m_master, &settings);
        return settings;
    }

    // Leaves the slave's line as another program might have left it.
    bool SetSlaveTermios(const termios& settings) { return ::tcsetattr(m_master, TCSANOW, &settings) == 0; }

    bool Write(const QByteArray& bytes) { return WriteSome(bytes) == bytes.size(); }

    // As much as the pseudo-terminal takes now; it takes no more once the slave's buffer is full.
    qsizetype WriteSome(const QByteArray& bytes)
    {
        const ssize_t written = ::write(m_master, bytes.constData(), size_t(bytes.size()));
        return written < 0 ? 0 : written;
    }

    // Collects what the control sent until count bytes are in or the time is up.
    QByteArray Read(qsizetype count, int timeoutMs = kTimeoutMs)
    {
        QByteArray bytes;
        const QDeadlineTimer deadline(timeoutMs);
        while (bytes.size() < count && !deadline.hasExpired()) {
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(m_master, chunk, sizeof chunk);
            if (got > 0)
                bytes.append(chunk, got);
        }
        return bytes;
    }

    // Reads whatever has reached the master, without waiting for more.
    void Drain()
    {
        char chunk[4096];
        while (::read(m_master, chunk, sizeof chunk) > 0) {}
    }

    void CloseMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slavePath;
};

// How the control names this process when it holds a device that another opening wants.
inline QString ThisProcessAsHolder()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readLine()).trimmed() : QString();
    return QStringLiteral("%1, PID %2").arg(name).arg(::getpid());
}

inline void MapPort(CMSComm& comm, short port, const QString& device)
{
    PortMap ports = comm.GetPortMap();
    QVERIFY(ports.Map(port, device));
    comm.SetPortMap(ports);
    comm.SetCommPort(port);
}

struct ChildOpen {
    int error = -1;
    QString text;
};

bool DropToNobody();

// Opens the device from another process, as a second program would; as root the child can drop
// to an unprivileged user first. The child reports through a pipe and never returns into the test.
ChildOpen OpenInChild(const QString& device, bool asNobody);
