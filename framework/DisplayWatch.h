#pragma once

#include "framework/DisplayRoundTrip.h"

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

// Whether the display server answers, watched while the operator's hold of the machine matters:
// on a display that has stopped answering, the operator can neither see the axis nor let go of a
// button nor press STOP. Asks for a round trip every kQuestionPeriod from the event loop; a
// question left unanswered for kAnswerTime is a lost display, reported once; the first answer
// after that is reported too, whether or not the hold still matters.
class CDisplayWatch
{
public:
    static constexpr std::chrono::milliseconds kQuestionPeriod{100};
    static constexpr std::chrono::milliseconds kAnswerTime{300};

    CDisplayWatch();
    ~CDisplayWatch();
    CDisplayWatch(const CDisplayWatch&) = delete;
    CDisplayWatch& operator=(const CDisplayWatch&) = delete;

    void WhenLost(std::function<void()> lost) { m_lost = std::move(lost); }
    // With how long the display did not answer.
    void WhenBack(std::function<void(std::chrono::milliseconds silence)> back) { m_back = std::move(back); }

    // Watches while on, where the display server can be asked at all.
    void Watch(bool on);

private:
    void Look();
    void Judge();

    CDisplayRoundTrip m_roundTrip;
    std::unique_ptr<QTimer> m_timer;
    // Ends the answer time of the question outstanding.
    std::unique_ptr<QTimer> m_deadline;
    bool m_on = false;
    bool m_lostReported = false;
    std::chrono::steady_clock::time_point m_askedAt;
    std::function<void()> m_lost;
    std::function<void(std::chrono::milliseconds)> m_back;
};
