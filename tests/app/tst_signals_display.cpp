// The console program itself, under a real X display (Xvfb), driven with xdotool as an operator
// drives it: a jog button held, a step move or an origin return awaited, and then SIGTERM, SIGINT
// or SIGHUP from outside. The process stops the axis (E, polls, position), closes the port, which
// removes its lock file, and ends with 128 plus the signal's number.

#include "SignalOutcome.h"
#include "console/KorvoRS232CControlDlg.h"
#include "resources/resource.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

#include <sys/types.h>

namespace {

constexpr int kWaitMs = 10000;

} // namespace

class TestSignalsDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void signalStopsTheAxisOfTheProgram_data();
    void signalStopsTheAxisOfTheProgram();

private:
    // Runs xdotool on the display; its standard output, or a null string when it failed.
    QString Xdotool(const QStringList& arguments);
    bool ClickAt(const QString& window, QPoint point, const QString& then = QString());
    QPoint CentreOf(int id) const;

    QProcess m_display;
    QProcessEnvironment m_environment;
    QSize m_consoleSize;
    QMap<int, QRect> m_controls;
};

void TestSignalsDisplay::initTestCase()
{
    for (const char* program : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing: scripts/install-deps.sh installs it").arg(QLatin1String(program))));
    }
    // Xvfb picks a free display and writes its number on the descriptor given.
    m_display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(m_display.waitForStarted(kWaitMs));
    QVERIFY2(m_display.waitForReadyRead(kWaitMs), m_display.readAllStandardError().constData());
    const QByteArray number = m_display.readAllStandardOutput().trimmed();
    QVERIFY(!number.isEmpty());

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    // The controls' places in the window, from the same dialog built here offscreen: the same
    // template and fonts give the same geometry, which the window's size confirms below.
    const CKorvoRS232CControlDlg layout;
    m_consoleSize = layout.size();
    for (int id : {IDC_BUTTON_PLUS, IDC_RADIO_STEP, IDC_RADIO_ORIGIN, IDC_EDIT_PULSE})
        m_controls.insert(id, layout.GetDlgItem(id)->geometry());
}

void TestSignalsDisplay::cleanupTestCase()
{
    m_display.terminate();
    m_display.waitForFinished(kWaitMs);
}

void TestSignalsDisplay::cleanup()
{
    // A row that failed with the button held leaves the display's pointer up again.
    Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

QString TestSignalsDisplay::Xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(m_environment);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(kWaitMs) || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return {};
    const QString output = QString::fromLocal8Bit(xdotool.readAllStandardOutput());
    return output.isNull() ? QStringLiteral("") : output;
}

bool TestSignalsDisplay::ClickAt(const QString& window, QPoint point, const QString& then)
{
    QStringList arguments{QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(point.x()),
                          QString::number(point.y())};
    arguments += then.isEmpty() ? QStringList{QStringLiteral("click"), QStringLiteral("1")} : then.split(QLatin1Char(' '));
    return !Xdotool(arguments).isNull();
}

QPoint TestSignalsDisplay::CentreOf(int id) const
{
    return m_controls.value(id).center();
}

void TestSignalsDisplay::signalStopsTheAxisOfTheProgram_data()
{
    AddSignalWhileMovingRows();
}

void TestSignalsDisplay::signalStopsTheAxisOfTheProgram()
{
    QFETCH(int, signalNumber);
    QFETCH(Moving, moving);

    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    const QString lockFile = LockFileOf(sim.SlavePath());
    QVERIFY(!lockFile.isEmpty());

    QProcess console;
    console.setProcessEnvironment(m_environment);
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    console.start(QStringLiteral(KORVO_CONSOLE_PROGRAM), {QStringLiteral("--port"), QStringLiteral("1=") + sim.SlavePath()});
    QVERIFY(console.waitForStarted(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(Sent(sim), QStringLiteral("X\r%X\r?X\r"), 20000);
    QVERIFY(QFileInfo::exists(lockFile));

    const QString window = Xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(console.processId())})
                               .section(QLatin1Char('\n'), 0, 0);
    QVERIFY(!window.isEmpty());
    const QString geometry = Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QVERIFY2(geometry.contains(QStringLiteral("WIDTH=%1\n").arg(m_consoleSize.width())) &&
                 geometry.contains(QStringLiteral("HEIGHT=%1\n").arg(m_consoleSize.height())),
             qPrintable(geometry));
    // No window manager gives the focus here: the keys typed below need it.
    QVERIFY(!Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).isNull());

    if (moving == Moving::StepAwaited) {
        QVERIFY(ClickAt(window, CentreOf(IDC_RADIO_STEP)));
        QVERIFY(ClickAt(window, CentreOf(IDC_EDIT_PULSE), QStringLiteral("click 1 key ctrl+a type 200000")));
    } else if (moving == Moving::OriginAwaited) {
        QVERIFY(ClickAt(window, CentreOf(IDC_RADIO_ORIGIN)));
        sim.SetPosition(0, 200000);
    }
    sim.Trace().Clear();
    QVERIFY(ClickAt(window, CentreOf(IDC_BUTTON_PLUS), moving == Moving::JogHeld ? QStringLiteral("mousedown 1") : QString()));
    // Sent from inside the move: the held jog's refresh, or the wait's polls.
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsMoving(0) && Sent(sim).count(QStringLiteral("%X\r")) >= 3, 20000);
    if (moving == Moving::StepAwaited)
        QVERIFY2(Sent(sim).startsWith(QStringLiteral("XP200000")), qPrintable(Escaped(Sent(sim))));

    // The console runs on in its own process: what it sent so far ends with its last whole command.
    QString sentBeforeSignal = Sent(sim);
    sentBeforeSignal.truncate(sentBeforeSignal.lastIndexOf(QLatin1Char('\r')) + 1);
    QVERIFY(::kill(pid_t(console.processId()), signalNumber) == 0);
    QVERIFY(console.waitForFinished(kWaitMs));

    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 128 + signalNumber);
    QVERIFY(!sim.IsMoving(0));
    const QString sent = Sent(sim);
    QVERIFY2(sent.startsWith(sentBeforeSignal) && StopsAfterSignal(sent.mid(sentBeforeSignal.size())),
             qPrintable(Escaped(sent.mid(sentBeforeSignal.size()))));
    QVERIFY(!QFileInfo::exists(lockFile));
}

QTEST_MAIN(TestSignalsDisplay)
#include "tst_signals_display.moc"
