/*
 * Runs submitted closures one at a time, in submission order, on one dedicated thread. async
 * appends to a deque in the shared State and signals the condition variable; run, on that thread,
 * pops each closure and calls it outside the lock. barrier blocks until everything queued before
 * it has run. The destructor asks the thread to stop, and run drains the queue before returning.
 */
#include "vexilo/platform/SerialQueue.h"

#include <pthread.h>

#include <future>
#include <utility>

namespace vexilo::platform {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    // The thread holds its own reference to State, so a detached thread keeps the mutex and queue
    // alive after the queue object is gone.
    thread_ = std::thread([state = state_] { run(*state); });
    // Threads are named for debuggers and `top -H`; the kernel keeps 15 characters.
    ::pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    // Joining from the queue's own thread would wait on itself; a detached thread finishes the
    // remaining work with the State it still owns.
    if (isCurrent()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->work.push_back(std::move(work));
    }
    state_->wake.notify_one();
}

void SerialQueue::barrier() {
    // Waiting here would block the only thread that can run the marker.
    if (isCurrent()) {
        return;
    }
    std::promise<void> reached;
    auto done = reached.get_future();
    async([&reached] { reached.set_value(); });
    done.wait();
}

void SerialQueue::run(State& state) {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(state.mutex);
            state.wake.wait(lock, [&state] { return state.stopping || !state.work.empty(); });
            // Stopping alone does not end the loop: queued work still runs, and the thread returns
            // only once the queue is empty.
            if (state.work.empty()) {
                return;
            }
            work = std::move(state.work.front());
            state.work.pop_front();
        }
        work();
    }
}

}  // namespace vexilo::platform
