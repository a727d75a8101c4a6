#pragma once

#include <chrono>
#include <memory>

class CLineGuardian;
class QDeadlineTimer;
class QTimer;

// The dead-man's lease of the console with its line's guardian (plain/GuardianProtocol.h): held
// while a move the console started may run, and renewed from the thread that handles the
// operator's release and STOP, by a timer of its event loop (modal loops included) and from
// inside every wait on the line. Nothing of the lease is told while it is not held.
class CMotionLease
{
public:
    explicit CMotionLease(CLineGuardian& guardian);
    ~CMotionLease();
    CMotionLease(const CMotionLease&) = delete;
    CMotionLease& operator=(const CMotionLease&) = delete;

    void Hold(bool held);
    bool IsHeld() const { return m_held; }
    // A guardian just started learns at once that the lease is held.
    void TellNewGuardian();
    // Renews the lease when its period has come, from inside a wait.
    void RenewIfDue();
    // A wait's poll time-out within the deadline, short enough for the next renewal.
    int PollTimeout(const QDeadlineTimer& deadline) const;

    // The renewals sent since the lease was last taken, and the longest time between two of them:
    // what the bench reads of the lease.
    struct Renewals {
        long count = 0;
        std::chrono::steady_clock::duration longestGap{};
    };
    Renewals GetRenewals() const { return m_renewals; }

private:
    CLineGuardian& m_guardian;
    bool m_held = false;
    std::chrono::steady_clock::time_point m_lastRenewal;
    Renewals m_renewals;
    std::unique_ptr<QTimer> m_timer;
};
