#pragma once

// A stand-in for a tty driver behind TIOCGSERIAL and TIOCSSERIAL, for the serial control's seam
// (CSerialDevice::SerialInfoCall): it answers as ftdi_sio answers a user without root, or as a
// driver without serial settings, or one that takes none, and records what it was asked. One
// test at a time uses it.

#include <cerrno>
#include <vector>

#include <linux/serial.h>
#include <sys/ioctl.h>

enum class Driver {
    FtdiSio,           // ftdi_sio to a user without root: only the user's flags may change
    FtdiSioLowLatency, // the same, with low latency already set
    NoSerialInfo,      // a pseudo-terminal, socat or ser2net line: ENOTTY
    RefusesSettings,   // a driver that reads its settings but takes none: EINVAL
    PseudoTerminal,    // no stand-in: the pseudo-terminal's own ioctl
};

struct FakeSerialDriver {
    Driver kind = Driver::FtdiSio;
    serial_struct held{};
    std::vector<unsigned long> requests;
    int refusals = 0;

    // The driver's settings as an FTDI adapter's port reports them.
    static serial_struct FtdiSettings(bool lowLatency)
    {
        serial_struct settings{};
        settings.type = PORT_16550A;
        settings.flags = int(ASYNC_SKIP_TEST | ASYNC_AUTO_IRQ | (lowLatency ? ASYNC_LOW_LATENCY : 0));
        settings.xmit_fifo_size = 256;
        settings.baud_base = 3000000;
        settings.close_delay = 50;
        settings.closing_wait = 3000;
        return settings;
    }

    // Every setting but the flags is the same.
    static bool SameBesidesFlags(const serial_struct& a, const serial_struct& b)
    {
        return a.type == b.type && a.line == b.line && a.port == b.port && a.irq == b.irq
               && a.xmit_fifo_size == b.xmit_fifo_size && a.custom_divisor == b.custom_divisor
               && a.baud_base == b.baud_base && a.close_delay == b.close_delay && a.io_type == b.io_type
               && a.hub6 == b.hub6 && a.closing_wait == b.closing_wait && a.closing_wait2 == b.closing_wait2
               && a.iomem_base == b.iomem_base && a.iomem_reg_shift == b.iomem_reg_shift && a.port_high == b.port_high
               && a.iomap_base == b.iomap_base;
    }

    // The flags that differ between two settings.
    static unsigned ChangedFlags(const serial_struct& a, const serial_struct& b)
    {
        return unsigned(a.flags) ^ unsigned(b.flags);
    }

    // ftdi_sio's rule for a user without root: anything changed but the user's flags is EPERM.
    bool MayChange(const serial_struct& wanted) const
    {
        return SameBesidesFlags(wanted, held) && (ChangedFlags(wanted, held) & ~unsigned(ASYNC_USR_MASK)) == 0;
    }

    int Answer(unsigned long request, serial_struct* info)
    {
        requests.push_back(request);
        if (kind == Driver::NoSerialInfo) {
            errno = ENOTTY;
            return -1;
        }
        if (request == TIOCGSERIAL) {
            *info = held;
            return 0;
        }
        if (kind == Driver::RefusesSettings || !MayChange(*info)) {
            ++refusals;
            errno = kind == Driver::RefusesSettings ? EINVAL : EPERM;
            return -1;
        }
        held = *info;
        return 0;
    }

    // The driver a test has set up, and the call that reaches it.
    static FakeSerialDriver& Current()
    {
        static FakeSerialDriver driver;
        return driver;
    }
    static int Call(int, unsigned long request, serial_struct* info) { return Current().Answer(request, info); }
};
