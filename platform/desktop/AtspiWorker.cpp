#include "platform/desktop/AtspiWorker.h"

#include <atspi/atspi.h>
#include <pthread.h>

#include <algorithm>

namespace vexilo::platform::desktop {

AtspiWorker::AtspiWorker(std::function<void()> setUp)
    : context_(g_main_context_new()),
      thread_([this, setUp = std::move(setUp)]() mutable { run(std::move(setUp)); }) {}

AtspiWorker::~AtspiWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_context_unref(context_);
}

void AtspiWorker::setTimeout(std::chrono::milliseconds timeout) {
    // libatspi waits for I/O up to its time-out and checks the time only after that wait, so an
    // unresponsive application costs up to twice the time-out: half of ours keeps the call within it.
    const auto milliseconds = std::max<gint>(1, static_cast<gint>(timeout.count() / 2));
    atspi_set_timeout(milliseconds, milliseconds);
}

void AtspiWorker::post(std::function<void()> job) {
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
    }
    g_main_context_wakeup(context_);
}

void AtspiWorker::run(std::function<void()> setUp) {
    pthread_setname_np(pthread_self(), "vexilo-atspi");
    g_main_context_push_thread_default(context_);
    setUp();
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard guard(lock_);
            if (stopping_)
                break;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (job) {
            job();
            // One turn for events that arrived meanwhile, without waiting (a source that is always ready
            // must not keep the next job waiting).
            g_main_context_iteration(context_, FALSE);
            continue;
        }
        // Sleeps until an event arrives or post() wakes the context.
        g_main_context_iteration(context_, TRUE);
    }
    g_main_context_pop_thread_default(context_);
}

}  // namespace vexilo::platform::desktop
