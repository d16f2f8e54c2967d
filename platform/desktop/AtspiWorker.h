/// \file
/// The one thread on which every libatspi call of the process runs (libatspi is not thread-safe): a queue of
/// jobs, one at a time, between turns of the thread's own GLib main context, which also delivers events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

typedef struct _GMainContext GMainContext;

namespace vexilo::platform::desktop {

class AtspiWorker {
  public:
    /// Starts the thread and runs `setUp` there first.
    explicit AtspiWorker(std::function<void()> setUp);
    ~AtspiWorker();
    AtspiWorker(const AtspiWorker&) = delete;
    AtspiWorker& operator=(const AtspiWorker&) = delete;

    /// Queues `job` without waiting for it.
    void post(std::function<void()> job);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    /// Runs `work` on the thread, each of its calls bounded by `timeout`; absent when it gave nothing or
    /// did not finish within `timeout` plus a little (then it is dropped if it has not started).
    template <class T>
    std::optional<T> call(std::chrono::milliseconds timeout, std::function<std::optional<T>()> work);

  private:
    template <class T>
    struct Call {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        bool abandoned = false;
        std::optional<T> result;
    };
    static void setTimeout(std::chrono::milliseconds timeout);
    void run(std::function<void()> setUp);

    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    GMainContext* context_ = nullptr;
    std::thread thread_;
};

// A call queued behind another one that is itself waiting for an unresponsive application may take this
// much longer than its own time-out before it is given up.
inline constexpr std::chrono::milliseconds kAtspiCallMargin(15);

template <class T>
std::optional<T> AtspiWorker::call(std::chrono::milliseconds timeout,
                                   std::function<std::optional<T>()> work) {
    if (isCurrent()) {
        setTimeout(timeout);
        return work();
    }
    auto state = std::make_shared<Call<T>>();
    post([state, timeout, work = std::move(work)] {
        {
            std::lock_guard guard(state->lock);
            if (state->abandoned)
                return;
        }
        setTimeout(timeout);
        auto result = work();
        std::lock_guard guard(state->lock);
        state->result = std::move(result);
        state->done = true;
        state->finished.notify_all();
    });
    std::unique_lock guard(state->lock);
    if (!state->finished.wait_for(guard, timeout + kAtspiCallMargin, [&] { return state->done; })) {
        state->abandoned = true;
        return std::nullopt;
    }
    return std::move(state->result);
}

}  // namespace vexilo::platform::desktop
