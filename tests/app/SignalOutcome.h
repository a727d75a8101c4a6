#pragma once

// What a signal sent to a console leaves on the line and on the disk, for the suites that send
// one to the console in this process and to a console process under a display.

#include "link/neighbours/LockFile.h"
#include "sim/SimEndpoint.h"

#include <QFileInfo>
#include <QMetaType>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <utility>

// What may move when the console ends.
enum class Moving { Idle, JogHeld, StepAwaited, OriginAwaited };
Q_DECLARE_METATYPE(Moving)

// The rows of a test for every signal the console ends on, with each way an axis may move then.
inline void AddSignalWhileMovingRows()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<Moving>("moving");
    for (const auto& [name, number] :
         {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGINT", SIGINT}, std::pair{"SIGHUP", SIGHUP}}) {
        QTest::addRow("%s, continuous jog held", name) << number << Moving::JogHeld;
        QTest::addRow("%s, step move awaited", name) << number << Moving::StepAwaited;
        QTest::addRow("%s, origin return awaited", name) << number << Moving::OriginAwaited;
    }
}

// Where the console keeps the lock file of a serial device.
inline QString LockFileOf(const QString& device)
{
    return CLockFile::PathFor(device);
}

// An unpaced simulated line whose every byte is kept for Sent().
inline SimEndpointConfig FastLine()
{
    SimEndpointConfig config;
    config.pacing = false;
    config.keepTrace = true;
    return config;
}

// What the console has sent on the line, as text ("X\r%X\r").
inline QString Sent(SimEndpoint& sim)
{
    return QString::fromLatin1(sim.Trace().HostBytes());
}

inline QString Escaped(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

// What the console sends from the signal on, when an axis moved: the polls and refreshes in
// flight until the event loop takes the signal, between two exchanges; then E, status polls
// until the axis stands, and the position read back.
inline bool StopsAfterSignal(const QString& sentFromSignal)
{
    static const QRegularExpression stop(QStringLiteral("^(%X\r|\\?X\r)*E\r(%X\r)+\\?X\r$"));
    return stop.match(sentFromSignal).hasMatch();
}
