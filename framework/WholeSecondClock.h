#pragma once

#include <QtGlobal>

// A clock of whole seconds, as the transport measures its time windows with it. The transport
// waits for bytes in slices of PollSliceMs() and reads the clock between slices.
class CWholeSecondClock
{
public:
    virtual ~CWholeSecondClock() = default;
    virtual qint64 Now() const = 0;
    virtual int PollSliceMs() const { return 10; }
};

// Whole seconds of the monotonic clock. Setting the calendar clock back or forward neither
// stretches nor cuts a window.
class CMonotonicSecondClock : public CWholeSecondClock
{
public:
    qint64 Now() const override;
};
