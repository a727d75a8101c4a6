#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Work the guardian must not wait for beyond a moment: a write to a trace or a standard error
// nobody reads (a terminal paused with Ctrl-S, a pipe whose reader stopped, a FIFO nobody opened),
// to a lock file or a notice on a slow file system. It runs on a thread of its own, started at
// once; the guardian waits for it until a deadline, and ends without it when it is not done by
// then (std::_Exit: nothing of the process is torn down under the thread).
class BoundedWork
{
public:
    using Clock = std::chrono::steady_clock;

    explicit BoundedWork(std::function<void()> work);
    // Joins a thread that is done; leaves one still at work to end with the process.
    ~BoundedWork();
    BoundedWork(const BoundedWork&) = delete;
    BoundedWork& operator=(const BoundedWork&) = delete;

    // True once the work is done, false when the deadline came first.
    bool WaitUntil(Clock::time_point deadline);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable doneChanged;
        bool done = false;
    };

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
