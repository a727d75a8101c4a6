/*
 * Runs a function on its own thread, which then sets a mutex-guarded flag that the timed wait and
 * the destructor read.
 */
#include "guardian/BoundedWork.h"

BoundedWork::BoundedWork(std::function<void()> work) : m_state(std::make_shared<State>())
{
    // Captures the state, not this: a detached thread can outlive the object.
    m_thread = std::thread([state = m_state, work = std::move(work)] {
        work();
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->doneChanged.notify_all();
    });
}

BoundedWork::~BoundedWork()
{
    bool done = false;
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        done = m_state->done;
    }
    if (done)
        m_thread.join();
    else
        m_thread.detach();
}

bool BoundedWork::WaitUntil(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // Work done before the wait began has already notified; the flag still shows it.
    return m_state->doneChanged.wait_until(lock, deadline, [this] { return m_state->done; });
}
