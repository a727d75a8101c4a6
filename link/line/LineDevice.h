#pragma once

#include "link/line/LineSettings.h"
#include "link/neighbours/OpenDiagnosis.h"
#include "plain/TtyRead.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include <sys/types.h>

// The device under the serial port control, on one non-blocking descriptor: a serial device (a
// tty: a built-in port, a USB adapter, a pseudo-terminal) or a serial server's raw TCP port. The
// control drives either the same way; what differs is how it is opened and held, what its
// settings are, how what it received is thrown away, how long it may hold an answer back, and
// what its loss looks like.
class CLineDevice
{
public:
    // What ended the line, as the control found it.
    enum class Loss {
        HungUp,      // a read found the end of the line
        WriteFailed, // a write was refused
        Gone,        // the descriptor itself failed
    };

    virtual ~CLineDevice() = default;

    // Whether other programs are kept off the device by a lock file, taken before the opening.
    virtual bool TakesLockFile() const = 0;
    // Whether the device is a name of the system's that comes back when the hardware does (an
    // adapter plugged in again); a connection does not: it is made again.
    virtual bool MayReturn() const = 0;
    // What can be told without opening anything; nothing when the opening may go ahead.
    virtual std::optional<CommOpenResult> CheckBeforeOpening(const QString& where) = 0;
    // Opens and takes the device, closing any held before; a failure says what happened.
    virtual CommOpenResult Open(const QString& where) = 0;
    // Gives the line its settings; a failure says why.
    virtual CommOpenResult Apply(const LineSettings& settings, const QString& settingsText) = 0;
    // Once open and set: what the device behind the line holds back is learnt and brought down
    // where it can be.
    virtual void Prepare() = 0;
    virtual void Close() = 0;

    // The descriptor, -1 while closed.
    virtual int Descriptor() const = 0;
    // Writes what the device takes now, as write(2) does.
    virtual ssize_t Write(const char* bytes, std::size_t count) = 0;
    // Reads all it holds once poll() has reported it readable, and hands each chunk on.
    virtual TtyReadOutcome Read(const std::function<void(const char* bytes, std::size_t count)>& take) = 0;
    // Throws away what has been received and not yet read; false when the line is gone.
    virtual bool FlushInput() = 0;
    // Throws away what was written and has not yet gone out, where that can be taken back.
    virtual void FlushOutput() = 0;

    // How much later than on a direct line an answer may come through this device: the quiet-line
    // waits grow by it. 0 for a direct line.
    virtual std::chrono::milliseconds HoldsFor() const = 0;
    // What the device is, in a few words for the operator; empty when nothing is worth saying.
    virtual QString Describe() const = 0;
    // Why the line was lost, in a few words for the operator.
    virtual QString DescribeLoss(Loss loss) = 0;
};
