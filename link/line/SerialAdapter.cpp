#include "link/line/SerialAdapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// What ftdi_sio makes of a program's request for low latency; a timer above it was not brought
// down, and only the udev rule of the README sets it for the user.
constexpr std::chrono::milliseconds kLowLatencyTimer{1};

// The buses of USB adapters: a built-in port's driver means nothing to an operator.
constexpr const char* kUsbBuses[] = {"usb-serial", "usb"};

// The makers' names of the chips the common USB-serial drivers serve; any other driver of a USB
// adapter is shown by its own name.
struct DriverName {
    const char* driver;
    const char* shown;
};
constexpr DriverName kDriverNames[] = {
    {"ftdi_sio", "FTDI"}, {"cp210x", "CP210x"},           {"ch341", "CH340/CH341"},
    {"pl2303", "PL2303"}, {"cdc_acm", "USB modem (ACM)"},
};

// The name of the folder a sysfs link leads to, empty without the link.
QString LinkedName(const QString& link)
{
    const QString target = QFileInfo(link).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

bool OnUsb(const SerialAdapter& adapter)
{
    for (const char* bus : kUsbBuses) {
        if (adapter.bus == QLatin1String(bus))
            return true;
    }
    return false;
}

std::optional<std::chrono::milliseconds> ReadMilliseconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int value = file.readLine().trimmed().toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

} // namespace

QString SysfsHardwareFolder(const QString& device, const QString& sysfsRoot)
{
    const QString resolved = QFileInfo(device).canonicalFilePath();
    const QString path = resolved.isEmpty() ? device : resolved;
    const QString dev = QStringLiteral("/dev/");
    QString name = path.startsWith(dev) ? path.mid(dev.size()).replace(u'/', u'!') : QFileInfo(path).fileName();
    return QStringLiteral("%1/class/tty/%2/device").arg(sysfsRoot, name);
}

SerialAdapter ReadSerialAdapter(const QString& device, const QString& sysfsRoot)
{
    const QDir hardware(SysfsHardwareFolder(device, sysfsRoot));
    SerialAdapter adapter;
    adapter.bus = LinkedName(hardware.filePath(QStringLiteral("subsystem")));
    adapter.driver = LinkedName(hardware.filePath(QStringLiteral("driver")));
    adapter.latencyTimer = ReadMilliseconds(hardware.filePath(QStringLiteral("latency_timer")));
    return adapter;
}

QString DescribeAdapter(const SerialAdapter& adapter)
{
    QString text = OnUsb(adapter) ? adapter.driver : QString();
    for (const DriverName& name : kDriverNames) {
        if (adapter.driver == QLatin1String(name.driver))
            text = QLatin1String(name.shown);
    }
    if (!adapter.latencyTimer)
        return text;
    if (!text.isEmpty())
        text += QStringLiteral(", ");
    text += QStringLiteral("latency %1 ms").arg(adapter.latencyTimer->count());
    if (*adapter.latencyTimer > kLowLatencyTimer)
        text += QStringLiteral(": ask your administrator for the udev rule in the README");
    return text;
}
