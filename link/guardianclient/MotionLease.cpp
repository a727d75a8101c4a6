/*
 * Keeps the guardian's lease renewed from two sides, the event loop's timer and the waits on the
 * line; both go through RenewIfDue(), where one shared time of the last renewal keeps them from
 * doubling each other.
 */
#include "link/guardianclient/MotionLease.h"

#include "link/guardianclient/LineGuardian.h"
#include "plain/GuardianProtocol.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>

namespace {

// Renewed in the waits once this much of the period has passed, so that the renewals of the
// event loop's timer, which may come a little early, are not skipped.
constexpr auto kRenewAfter = GuardianProtocol::kLeaseRenewal * 3 / 4;

} // namespace

CMotionLease::CMotionLease(CLineGuardian& guardian) : m_guardian(guardian)
{
}

CMotionLease::~CMotionLease() = default;

void CMotionLease::Hold(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    if (!held) {
        m_timer.reset();
        m_guardian.EndLease();
        return;
    }
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(GuardianProtocol::kLeaseRenewal);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { RenewIfDue(); });
    m_timer->start();
    m_renewals = {};
    TellNewGuardian();
}

void CMotionLease::TellNewGuardian()
{
    if (!m_held)
        return;
    // With no last renewal the next is due at once, and the gap across a change of guardian stays
    // out of longestGap.
    m_lastRenewal = {};
    RenewIfDue();
}

void CMotionLease::RenewIfDue()
{
    if (!m_held)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastRenewal < kRenewAfter)
        return;
    if (m_lastRenewal != std::chrono::steady_clock::time_point{})
        m_renewals.longestGap = std::max(m_renewals.longestGap, now - m_lastRenewal);
    ++m_renewals.count;
    m_lastRenewal = now;
    // Comes last: a guardian found stopped is replaced from inside this call, which re-enters here
    // through TellNewGuardian().
    m_guardian.RenewLease();
}

int CMotionLease::PollTimeout(const QDeadlineTimer& deadline) const
{
    const qint64 left = deadline.remainingTime();
    if (!m_held)
        return int(left);
    const qint64 renewal = GuardianProtocol::kLeaseRenewal.count();
    // A deadline without end gives -1, on which poll() would sleep past the renewal. Once capped,
    // a time-out need not mean the deadline has passed; callers check it.
    return int(left < 0 ? renewal : std::min(left, renewal));
}
