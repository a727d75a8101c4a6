#include "link/line/TtyDevice.h"

#include "link/neighbours/PortHolder.h"

#include <cerrno>

#include <termios.h>
#include <unistd.h>

std::optional<CommOpenResult> CTtyDevice::CheckBeforeOpening(const QString& where)
{
    return OpenDiagnosis::CheckPath(where);
}

CommOpenResult CTtyDevice::Open(const QString& where)
{
    m_path = where;
    m_adapter = {};
    switch (m_device.Open(where)) {
    case CSerialDevice::Outcome::Opened:
        break;
    case CSerialDevice::Outcome::HeldElsewhere:
        return OpenDiagnosis::Busy(where, DescribeHolder(where, std::nullopt));
    case CSerialDevice::Outcome::CannotOpen:
        return OpenDiagnosis::SystemError(where, m_device.Errno());
    }
    CommOpenResult result;
    result.device = where;
    return result;
}

CommOpenResult CTtyDevice::Apply(const LineSettings& settings, const QString& settingsText)
{
    if (m_device.Apply(settings)) {
        CommOpenResult result;
        result.device = m_path;
        return result;
    }
    const int error = m_device.Errno();
    return error == ENOTTY ? OpenDiagnosis::SystemError(m_path, error)
                           : OpenDiagnosis::UnusableSettings(m_path, settingsText);
}

// Through a USB adapter the line is slower by the adapter's latency timer on every character,
// unless the driver hands bytes on at once. The timer it then has sets the quiet-line waits.
void CTtyDevice::Prepare()
{
    m_device.AskLowLatency();
    m_adapter = ReadSerialAdapter(m_path, m_sysfsRoot);
}

void CTtyDevice::Close()
{
    m_device.Close();
    m_adapter = {};
}

ssize_t CTtyDevice::Write(const char* bytes, std::size_t count)
{
    return ::write(m_device.Descriptor(), bytes, count);
}

TtyReadOutcome CTtyDevice::Read(const std::function<void(const char* bytes, std::size_t count)>& take)
{
    return ReadReportedTty(m_device.Descriptor(), take);
}

bool CTtyDevice::FlushInput()
{
    return ::tcflush(m_device.Descriptor(), TCIFLUSH) == 0;
}

void CTtyDevice::FlushOutput()
{
    ::tcflush(m_device.Descriptor(), TCOFLUSH);
}

QString CTtyDevice::DescribeLoss(Loss loss)
{
    switch (loss) {
    case Loss::HungUp:
        // A read that finds the end of the line: the adapter was pulled out (or reset), or the
        // far end of a pseudo-terminal closed.
        return QStringLiteral("the device hung up: adapter pulled out, or far end closed");
    case Loss::WriteFailed:
        return QStringLiteral("writing to the device failed");
    case Loss::Gone:
        break;
    }
    return QStringLiteral("the device disappeared");
}
