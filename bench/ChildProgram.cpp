/*
 * Starts a helper from the application's own directory, waits for it, and turns its standard
 * output into lists of numbers by key, with the start time kept beside them.
 */
#include "bench/ChildProgram.h"

#include "bench/Measures.h"

#include <QCoreApplication>
#include <QProcess>

namespace {
constexpr int kPatienceMs = 120'000;
}

std::optional<ChildReport> ChildReport::Run(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString path = QCoreApplication::applicationDirPath() + u'/' + program;
    ChildReport report;
    report.m_startedNs = Measure::WallNs();
    process.start(path, arguments);
    // waitForFinished also returns false when the program could not start, so one test covers
    // that, the timeout, a crash and a non-zero exit.
    if (!process.waitForFinished(kPatienceMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2: %3 (exit code %4)")
                     .arg(program, arguments.join(u' '), process.errorString())
                     .arg(process.exitCode());
        return std::nullopt;
    }
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        // A key that comes on several lines keeps all its numbers in order: "k 1" and then "k 2 3"
        // give 1, 2, 3.
        QVector<double>& values = report.m_values[QString::fromLatin1(fields[0])];
        for (int i = 1; i < fields.size(); ++i)
            values.append(fields[i].toDouble());
    }
    if (report.m_values.isEmpty()) {
        *error = QStringLiteral("%1 printed nothing").arg(program);
        return std::nullopt;
    }
    return report;
}
