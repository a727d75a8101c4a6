#pragma once

// A tree laid out as sysfs shows a tty's hardware, for a serial control or a port listing to
// read in place of /sys: the device's folder with its bus and driver links and, for an FTDI
// adapter, its latency timer. A pseudo-terminal has no such entry in the real sysfs; here it can be given one,
// so that a console on an adapter's stand-in knows the stand-in's timer.

#include "link/line/SerialAdapter.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

class SysfsTree
{
public:
    QString Root() const { return m_root.path(); }

    bool Add(const QString& device, const QString& bus, const QString& driver,
             std::optional<std::chrono::milliseconds> latencyTimer)
    {
        const QDir root(Root());
        const QString hardware = SysfsHardwareFolder(device, Root());
        const QString busFolder = root.filePath(QStringLiteral("bus/") + bus);
        const QString driverFolder = busFolder + QStringLiteral("/drivers/") + driver;
        if (!m_root.isValid() || !root.mkpath(hardware) || !root.mkpath(driverFolder)
            || !QFile::link(busFolder, hardware + QStringLiteral("/subsystem"))
            || !QFile::link(driverFolder, hardware + QStringLiteral("/driver")))
            return false;
        if (!latencyTimer)
            return true;
        QFile timer(hardware + QStringLiteral("/latency_timer"));
        return timer.open(QIODevice::WriteOnly)
               && timer.write(QByteArray::number(qint64(latencyTimer->count())) + '\n') > 0;
    }

private:
    QTemporaryDir m_root;
};
