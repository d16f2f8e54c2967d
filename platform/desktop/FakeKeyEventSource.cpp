/*
 * Each start runs one worker thread that takes events and loss markers from a queue under one
 * mutex, then calls the handler or lost outside it. deliver and loseConnection queue work and wake
 * the thread. stop and the destructor mark stopping and join; a start after a lost connection
 * first joins the thread that is still finishing.
 */
#include "platform/desktop/FakeKeyEventSource.h"

namespace vexilo::platform::desktop {

FakeKeyEventSource::~FakeKeyEventSource() {
    stop();
}

int FakeKeyEventSource::starts() const {
    std::lock_guard guard(lock_);
    return starts_;
}

bool FakeKeyEventSource::start(Handler handler, std::function<void()> lost) {
    std::thread ended;
    {
        std::lock_guard guard(lock_);
        if (running_)
            return true;
        // Counts attempts made while stopped, failed ones too; a start while running is not
        // counted.
        ++starts_;
        if (!startSucceeds)
            return false;
        ended = std::move(thread_);  // the thread of a lost connection, finishing
    }
    // Joined outside the lock, since the finishing thread needs the lock to leave its loop.
    if (ended.joinable())
        ended.join();
    std::lock_guard guard(lock_);
    running_ = true;
    stopping_ = false;
    handler_ = std::move(handler);
    lost_ = std::move(lost);
    thread_ = std::thread([this] { runThread(); });
    return true;
}

void FakeKeyEventSource::stop() {
    std::thread ending;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        running_ = false;
        ending = std::move(thread_);
    }
    wake_.notify_all();
    // Joined outside the lock for the same reason; the thread first drains the queue, answering
    // each event false.
    if (ending.joinable())
        ending.join();
}

bool FakeKeyEventSource::running() const {
    std::lock_guard guard(lock_);
    return running_;
}

std::future<bool> FakeKeyEventSource::deliver(const KeyEvent& event) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    {
        std::lock_guard guard(lock_);
        if (!running_) {
            answer->set_value(false);
            return future;
        }
        work_.push_back({event, answer});
    }
    wake_.notify_all();
    return future;
}

void FakeKeyEventSource::loseConnection() {
    {
        std::lock_guard guard(lock_);
        if (!running_)
            return;
        work_.push_back({{}, nullptr});
    }
    wake_.notify_all();
}

void FakeKeyEventSource::runThread() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !work_.empty(); });
        // The wait only returns with an empty queue when stopping, so the thread ends once the
        // queue is drained.
        if (work_.empty())
            return;
        Work work = std::move(work_.front());
        work_.pop_front();
        if (stopping_) {
            // Stopped: what was still queued is not handled.
            if (work.answer)
                work.answer->set_value(false);
            continue;
        }
        if (!work.answer) {
            // Work queued behind the marker then meets stopping_ and is answered false.
            running_ = false;
            stopping_ = true;
            guard.unlock();
            lost_();
            guard.lock();
            continue;
        }
        // The handler runs unlocked, so calls back into the source from it do not block on lock_.
        guard.unlock();
        work.answer->set_value(handler_(work.event));
        guard.lock();
    }
}

}  // namespace vexilo::platform::desktop
