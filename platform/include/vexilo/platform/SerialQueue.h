/// \file
/// A named worker thread that runs work items one at a time, in the order they were queued. Capture and
/// output keep their state on such a queue so no lock is needed around it; a barrier lets an owner wait
/// until everything it queued so far has run (a stop, a reset).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vexilo::platform {

class SerialQueue {
  public:
    /// Starts the thread; `label` (such as "app.vexilo.speech") also names the thread, cut to the system's
    /// 15 characters.
    explicit SerialQueue(std::string label);
    /// Runs the work already queued, then ends the thread. Destroyed by one of its own work items (its
    /// owner's last reference let go there), it returns at once and the thread ends by itself after the rest.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    /// Queues `work`; callable from any thread, the queue's own included. Work that refers to an owner that
    /// may go away holds it weakly.
    void async(std::function<void()> work);

    /// Returns once every item queued before the call has run. Called from the queue's own thread it returns
    /// at once, since waiting there would never end.
    void barrier();

    /// Whether the caller runs on this queue's thread.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    /// What the thread uses; shared with it, so it can outlive a queue destroyed from its own thread.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> work;
        bool stopping = false;
    };
    static void run(State& state);

    const std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace vexilo::platform
