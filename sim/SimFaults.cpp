/*
 * Passes faults from whichever thread sets them to the endpoint's thread, with one mutex over all
 * of the state. Standing faults are read as a whole copy, while stray bytes and unplug requests
 * are handed over once and cleared in the same step. Those that must act at once also wake the
 * endpoint, which may be asleep with no byte due.
 */
#include "sim/SimFaults.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

SimFaultSettings SimFaults::Settings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

void SimFaults::Set(const SimFaultSettings& settings)
{
    Modify([&](SimFaultSettings& s) { s = settings; });
}

void SimFaults::Modify(const std::function<void(SimFaultSettings&)>& change)
{
    // The change runs under the lock, so two threads setting different faults do not undo each
    // other's work. It must not call back into this object, as the mutex is not recursive.
    QMutexLocker lock(&m_mutex);
    change(m_settings);
}

void SimFaults::SetSilent(bool on)
{
    Modify([=](SimFaultSettings& s) { s.silent = on; });
}

void SimFaults::SetAckDelay(std::chrono::milliseconds delay)
{
    Modify([=](SimFaultSettings& s) { s.ackDelay = delay; });
}

void SimFaults::SetWrongAck(const QByteArray& ack)
{
    Modify([&](SimFaultSettings& s) { s.wrongAck = ack; });
}

void SimFaults::SetSplitAck(std::chrono::milliseconds gap)
{
    Modify([=](SimFaultSettings& s) { s.splitAck = gap; });
}

void SimFaults::SetAckStray(const QByteArray& stray)
{
    Modify([&](SimFaultSettings& s) { s.ackStray = stray; });
}

void SimFaults::SetNoReply(bool on)
{
    Modify([=](SimFaultSettings& s) { s.noReply = on; });
}

void SimFaults::SetReplyDelay(std::chrono::milliseconds delay)
{
    Modify([=](SimFaultSettings& s) { s.replyDelay = delay; });
}

void SimFaults::SetSplitReply(std::chrono::milliseconds gap)
{
    Modify([=](SimFaultSettings& s) { s.splitReply = gap; });
}

void SimFaults::SetReplyWithoutCr(bool on)
{
    Modify([=](SimFaultSettings& s) { s.replyWithoutCr = on; });
}

void SimFaults::InjectStray(const QByteArray& bytes)
{
    {
        // The inner block releases the mutex before Wake, which locks it again. Injections made
        // before the thread looks add up in order.
        QMutexLocker lock(&m_mutex);
        m_stray.append(bytes);
    }
    Wake();
}

void SimFaults::Unplug()
{
    {
        QMutexLocker lock(&m_mutex);
        m_unplugNow = true;
    }
    Wake();
}

void SimFaults::UnplugAfter(int hostBytes)
{
    QMutexLocker lock(&m_mutex);
    // The count moves only when a host byte is taken, so no wake is needed.
    m_unplugAfter = std::max(hostBytes, 1);
}

void SimFaults::ClearAll()
{
    QMutexLocker lock(&m_mutex);
    m_settings = SimFaultSettings();
    m_unplugNow = false;
    m_unplugAfter = -1;
}

void SimFaults::SetWake(std::function<void()> wake)
{
    QMutexLocker lock(&m_mutex);
    m_wake = std::move(wake);
}

QByteArray SimFaults::TakeStray()
{
    QMutexLocker lock(&m_mutex);
    QByteArray stray;
    stray.swap(m_stray);
    return stray;
}

bool SimFaults::TakeUnplugNow()
{
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_unplugNow, false);
}

bool SimFaults::CountHostByte()
{
    QMutexLocker lock(&m_mutex);
    // The test for a negative count comes first, so the idle value -1 is not counted down.
    // Starting from 3, the first two bytes leave 2 and 1 and return false; the third reaches 0,
    // resets the count to -1 and returns true.
    if (m_unplugAfter < 0 || --m_unplugAfter > 0)
        return false;
    m_unplugAfter = -1;
    return true;
}

void SimFaults::Wake()
{
    // The callback is copied under the lock and called outside it, so it may use this object
    // without a deadlock.
    std::function<void()> wake;
    {
        QMutexLocker lock(&m_mutex);
        wake = m_wake;
    }
    if (wake)
        wake();
}
