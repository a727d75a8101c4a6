// A jog bounded by a soft limit is a move the controller ends by itself: with the console
// program, its guardian and the X display all killed at once while the jog runs, nothing is left
// to stop the axis, and it stands at the limit all the same.

#include "tests/app/GuardianWatch.h"
#include "tests/app/XDisplay.h"
#include "tests/motion/AxisSettingsWriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace GuardianWatch;

class TestLimitSurvives : public QObject
{
    Q_OBJECT

private slots:
    void boundedJogEndsAtTheLimitWithEverythingKilled();
};

void TestLimitSurvives::boundedJogEndsAtTheLimitWithEverythingKilled()
{
    constexpr int kStart = 1000;
    constexpr int kUpper = 6000;

    XDisplay display;
    QString error;
    QVERIFY2(display.Start(&error), qPrintable(error));
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    sim.SetPosition(0, kStart);

    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString folder = QDir(config.path()).filePath(QStringLiteral("korvo-console"));
    QVERIFY(QDir().mkpath(folder));
    // The line by a name that stays, as an adapter's by-id name does.
    const QString link = config.filePath(QStringLiteral("korvo-line"));
    QVERIFY(QFile::link(sim.SlavePath(), link));
    QVERIFY(WriteAxisSettings(QDir(folder).filePath(QStringLiteral("axes.json")), link, LimitsOf(-2000, kUpper)));

    QProcess console;
    QProcessEnvironment environment = display.Environment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // No notice of an earlier run's guardian comes over the window.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), config.filePath(QStringLiteral("state")));
    console.setProcessEnvironment(environment);
    const QString window = display.StartConsole(console, sim, QPoint(0, 0), QStringLiteral(KORVO_CONSOLE_PROGRAM),
                                                {QStringLiteral("--port"), QStringLiteral("1=") + link});
    QVERIFY(!window.isEmpty());
    const qint64 consolePid = console.processId();
    pid_t guardian = -1;
    QTRY_VERIFY_WITH_TIMEOUT((guardian = GuardianOf(consolePid)) > 0, kWaitMs);

    sim.Trace().Clear();
    QVERIFY(display.StartMoving(window, Moving::JogHeld));
    QTRY_VERIFY_WITH_TIMEOUT(Sent(sim).contains(QStringLiteral("XP5000L100R200F2000UG\r")) && sim.IsMoving(0), kWaitMs);

    // The guardian first, so that it cannot see the console's death and stop the axis.
    QVERIFY(::kill(guardian, SIGKILL) == 0);
    QVERIFY(::kill(pid_t(consolePid), SIGKILL) == 0);
    display.Kill();
    QVERIFY(console.waitForFinished(kWaitMs));
    QVERIFY2(sim.IsMoving(0), "the axis stood before the controller ran out of pulses");

    QTRY_VERIFY_WITH_TIMEOUT(!sim.IsMoving(0), kWaitMs);
    QCOMPARE(sim.Position(0), qint64(kUpper));
    QVERIFY2(!Sent(sim).contains(QLatin1Char('E')), qPrintable(Escaped(Sent(sim))));
}

QTEST_MAIN(TestLimitSurvives)
#include "tst_limitsurvives.moc"
