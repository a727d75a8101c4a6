#pragma once

#include "resources/version.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// What an installation holds, below its prefix, and nothing else: the two programs and the
// console's line guardian, the desktop entry, the icon at every size of the hicolor theme, the
// AppStream metadata, the manual pages, the udev rule for FTDI adapters, the copyright and the
// changelog.
inline QStringList InstalledFiles()
{
    const QString id = QStringLiteral(KORVO_APP_ID);
    QStringList files{
        QStringLiteral("bin/korvo-console"),
        QStringLiteral("bin/korvo-sim"),
        QStringLiteral(KORVO_GUARDIAN_INSTALL_DIR "/korvo-guardian"),
        QStringLiteral("share/applications/%1.desktop").arg(id),
        QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id),
        QStringLiteral("lib/udev/rules.d/60-korvo-console-ftdi-latency.rules"),
        QStringLiteral("share/man/man1/korvo-console.1.gz"),
        QStringLiteral("share/man/man1/korvo-sim.1.gz"),
        QStringLiteral("share/doc/korvo-console/changelog.gz"),
        QStringLiteral("share/doc/korvo-console/copyright"),
    };
    for (int size : {16, 32, 48, 64, 128, 256})
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id);
    files.sort();
    return files;
}

struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a tool to its end; the packaging tools may take a while on a busy machine.
inline ToolRun RunTool(const QString& program, const QStringList& arguments, int timeoutMs = 300000)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    run.started = process.waitForStarted(timeoutMs);
    if (!run.started)
        return run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

#define QVERIFY_TOOL(run)                                                                                              \
    QVERIFY2((run).started && (run).exitCode == 0,                                                                     \
             qPrintable(QStringLiteral("exit %1: %2%3")                                                                \
                            .arg((run).exitCode)                                                                       \
                            .arg(QString::fromLocal8Bit((run).out), QString::fromLocal8Bit((run).err))))
