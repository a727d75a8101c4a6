#pragma once

// A console on a serial server's TCP port, under a real X display, killed during a held jog:
// its guardian, which shares the connection, sends the stop through the server, polls until the
// axis stands and says so. The same whatever server stands between them (a stand-in relay or
// ser2net); the caller starts the simulator and the server and checks what is the server's own.

#include "tests/app/GuardianWatch.h"
#include "tests/app/XDisplay.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace KilledOverServer {

// On a serial device the stop comes within 100 ms of the death; over a network line the
// guardian's wait for a quiet line before it grows by the server's allowance (20 ms, and twice
// the round trip).
constexpr qint64 kStopWithinNs = 250'000'000;

// Fails the running test where a check fails; `through` names the server in the figure printed.
inline void KillDuringAJog(XDisplay& display, SimEndpoint& sim, const QString& address, const char* through)
{
    using namespace GuardianWatch;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QProcess console;
    QProcessEnvironment environment = display.Environment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.path());
    console.setProcessEnvironment(environment);
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    console.setStandardErrorFile(errors);
    const QString window = display.StartConsole(
        console, sim, QPoint(0, 0), QStringLiteral(KORVO_CONSOLE_PROGRAM),
        {QStringLiteral("--no-settings"), QStringLiteral("--port"), QStringLiteral("1=") + address});
    QVERIFY(!window.isEmpty());
    const qint64 consolePid = console.processId();
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(consolePid)) > 0, kWaitMs);

    sim.Trace().Clear();
    QVERIFY(display.StartMoving(window, Moving::JogHeld));
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 3, kWaitMs);
    const qint64 sentBeforeAt = sim.NowNs();
    QString sentBefore = Sent(sim);
    sentBefore.truncate(sentBefore.lastIndexOf(QLatin1Char('\r')) + 1);

    const int processFd = int(::syscall(SYS_pidfd_open, pid_t(consolePid), 0));
    QVERIFY(processFd >= 0);
    const auto closeProcessFd = qScopeGuard([processFd] { ::close(processFd); });
    QVERIFY(::kill(pid_t(consolePid), SIGKILL) == 0);
    pollfd ended{processFd, POLLIN, 0};
    QCOMPARE(::poll(&ended, 1, kWaitMs), 1);
    const qint64 endedAt = sim.NowNs();
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(GuardianExit(guardian), std::optional<int>(0));
    display.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    // What the console still sent before it died, then the guardian's stop, its polls until the
    // axis stands, and the position.
    QVERIFY(!sim.IsMoving(0));
    const QString sent = Sent(sim);
    QVERIFY(sent.startsWith(sentBefore));
    const QString after = sent.mid(sentBefore.size());
    QVERIFY2(QRegularExpression(QStringLiteral("^[%?X\r]*E\r(%X\r|E\r)*%X\r\\?X\r$")).match(after).hasMatch(),
             qPrintable(Escaped(after)));
    const std::optional<qint64> stoppedAt = FirstStopAfter(sim, sentBeforeAt);
    QVERIFY(stoppedAt);
    qInfo("E %s %.1f ms after the console's death", through, double(*stoppedAt - endedAt) / 1e6);
    QVERIFY2(*stoppedAt - endedAt < kStopWithinNs,
             qPrintable(QStringLiteral("E came %1 ms after the end").arg(double(*stoppedAt - endedAt) / 1e6)));
    const QString said = ReadText(errors);
    QVERIFY2(
        said.contains(QStringLiteral("korvo-guardian: korvo-console (PID %1) ended with %2 open; stopped: X stands "
                                     "at %3")
                          .arg(consolePid)
                          .arg(address)
                          .arg(sim.Position(0))),
        qPrintable(said));
}

} // namespace KilledOverServer
