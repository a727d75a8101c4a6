#pragma once

#include "link/line/LineDevice.h"
#include "link/line/SerialAdapter.h"
#include "link/line/SerialDevice.h"

// A serial device under the control: a built-in port, a USB adapter or a pseudo-terminal, held
// by its lock file (taken by the control), its flock and its exclusive mode, set raw with the
// line's settings, asked for low latency, and emptied by the driver.
class CTtyDevice : public CLineDevice
{
public:
    // Where the system's facts of its devices are read: /sys, unless a test gives a tree of its
    // own. How the driver's serial settings are asked: ioctl(2), unless a test stands in for a
    // driver.
    void SetSysfsRoot(const QString& root) { m_sysfsRoot = root; }
    void UseSerialInfoCall(CSerialDevice::SerialInfoCall call) { m_device.UseSerialInfoCall(call); }

    bool TakesLockFile() const override { return true; }
    bool MayReturn() const override { return true; }
    std::optional<CommOpenResult> CheckBeforeOpening(const QString& where) override;
    CommOpenResult Open(const QString& where) override;
    CommOpenResult Apply(const LineSettings& settings, const QString& settingsText) override;
    void Prepare() override;
    void Close() override;

    int Descriptor() const override { return m_device.Descriptor(); }
    ssize_t Write(const char* bytes, std::size_t count) override;
    TtyReadOutcome Read(const std::function<void(const char* bytes, std::size_t count)>& take) override;
    bool FlushInput() override;
    void FlushOutput() override;

    // The adapter's latency timer, which low latency could not bring down.
    std::chrono::milliseconds HoldsFor() const override { return m_adapter.HoldsFor(); }
    QString Describe() const override { return DescribeAdapter(m_adapter); }
    QString DescribeLoss(Loss loss) override;

private:
    CSerialDevice m_device;
    QString m_path;
    QString m_sysfsRoot = kSystemSysfs;
    SerialAdapter m_adapter;
};
