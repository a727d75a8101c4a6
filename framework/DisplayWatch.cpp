/*
 * A repeating timer looks for the answer to the last question and asks the next once it has come,
 * while a single-shot timer judges a question whose answer time has run out. Both fire from the
 * event loop. A reported loss keeps the looks going even after the watch is let go.
 */
#include "framework/DisplayWatch.h"

#include <QTimer>

#include <algorithm>

CDisplayWatch::CDisplayWatch() = default;

CDisplayWatch::~CDisplayWatch() = default;

void CDisplayWatch::Watch(bool on)
{
    m_on = on && m_roundTrip.CanAsk();
    // A display found lost is watched until it answers again, to say so.
    if (!m_on && !m_lostReported) {
        if (m_timer) {
            m_timer->stop();
            m_deadline->stop();
        }
        return;
    }
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(kQuestionPeriod);
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { Look(); });
        m_deadline = std::make_unique<QTimer>();
        m_deadline->setTimerType(Qt::PreciseTimer);
        m_deadline->setSingleShot(true);
        QObject::connect(m_deadline.get(), &QTimer::timeout, m_deadline.get(), [this] { Judge(); });
    }
    if (!m_timer->isActive()) {
        m_timer->start();
        Look();
    }
}

void CDisplayWatch::Look()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_roundTrip.Outstanding()) {
        // A question asked before the watch was last let go still has its time.
        if (m_on && !m_lostReported && !m_deadline->isActive())
            m_deadline->start(
                std::max(std::chrono::duration_cast<std::chrono::milliseconds>(m_askedAt + kAnswerTime - now),
                         std::chrono::milliseconds(0)));
        return;
    }
    if (m_lostReported) {
        m_lostReported = false;
        if (m_back)
            m_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_askedAt));
    }
    if (!m_on) {
        m_timer->stop();
        return;
    }
    m_roundTrip.Ask();
    m_askedAt = now;
    // Restarting replaces the answered question's deadline.
    m_deadline->start(kAnswerTime);
}

void CDisplayWatch::Judge()
{
    // Looks once more, since an answer may have come after the last look.
    if (!m_on || m_lostReported || !m_roundTrip.Outstanding())
        return;
    // Set before the callback, so that a Watch(false) made from it leaves the timer running.
    m_lostReported = true;
    if (m_lost)
        m_lost();
}
