#pragma once

#include <QString>

#include <chrono>
#include <optional>

// What the system tells of the hardware behind a serial device, from sysfs, which every user may
// read: the bus it hangs on (usb-serial for an FTDI, CP210x or CH340 adapter, usb for a USB modem
// device), its kernel driver (ftdi_sio, cp210x, ch341, cdc_acm) and, for an adapter that holds
// received bytes before it hands them on, its latency timer. A pseudo-terminal or a network line
// has none of them.
struct SerialAdapter {
    QString bus;
    QString driver;
    std::optional<std::chrono::milliseconds> latencyTimer;

    // How long the adapter may hold what it received: 0 for a direct line or an unknown timer.
    std::chrono::milliseconds HoldsFor() const { return latencyTimer.value_or(std::chrono::milliseconds(0)); }
};

// Where the kernel shows its devices; a test gives a tree of its own.
inline const QString kSystemSysfs = QStringLiteral("/sys");

// The folder where sysfs shows the hardware of a device under any of its names (symlinks resolved):
// class/tty/<its path under /dev, each '/' a '!'>/device, as in class/tty/pts!3/device.
QString SysfsHardwareFolder(const QString& device, const QString& sysfsRoot = kSystemSysfs);

// The adapter behind a device under any of its names (a /dev/serial/by-id/ link is followed to the
// device it leads to).
SerialAdapter ReadSerialAdapter(const QString& device, const QString& sysfsRoot = kSystemSysfs);

// A USB adapter in a few words for the operator, "FTDI, latency 1 ms", with what to do about a
// timer that low latency could not bring down; empty for a built-in port and when nothing is
// known.
QString DescribeAdapter(const SerialAdapter& adapter);
