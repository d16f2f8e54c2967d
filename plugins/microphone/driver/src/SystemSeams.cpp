/// \file
/// The driver's real surroundings: CLOCK_MONOTONIC, a queue thread for deferred notifications, syslog and
/// stderr, and the icon of the install prefix.
#include <syslog.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <thread>

#include "DriverSeams.h"

namespace vexilo::microphone {
namespace {

// One worker thread, started by the first call, that runs calls in deadline order.
class SystemDeferredCalls final : public DeferredCalls {
  public:
    // Sets the stop flag under the mutex and then wakes the worker so it leaves its loop. Calls
    // still queued are dropped.
    ~SystemDeferredCalls() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    // The deadline is now plus the delay in host ticks. The multimap keeps calls in deadline
    // order, with equal deadlines in insertion order. The worker is started under the lock, so
    // only one thread is ever created.
    void after(std::uint64_t delayHostTicks, std::function<void()> call) override {
        const std::uint64_t deadline = platform::MonotonicHostClock::shared().now() + delayHostTicks;
        {
            const std::lock_guard lock(mutex_);
            calls_.emplace(deadline, std::move(call));
            if (!worker_.joinable()) {
                worker_ = std::thread([this] { run(); });
            }
        }
        wake_.notify_one();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        // Each wake re-checks from the top, because a stop or a call with an earlier deadline may
        // have arrived meanwhile.
        while (!stopping_) {
            if (calls_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const auto next = calls_.begin();
            // The steady clock is CLOCK_MONOTONIC, the host clock.
            const std::chrono::steady_clock::time_point due{std::chrono::nanoseconds(next->first)};
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            std::function<void()> call = std::move(next->second);
            calls_.erase(next);
            // The lock is released during the call, so the call itself can schedule more work
            // through after.
            lock.unlock();
            call();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::uint64_t, std::function<void()>> calls_;
    bool stopping_ = false;
    std::thread worker_;
};

class SystemDiagnostics final : public DriverDiagnostics {
  public:
    // string_view is not null-terminated, so the length is passed through %.*s.
    void notice(std::string_view line) override {
        ::syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
    }
    void diagnostic(std::string_view line) override {
        // Diagnostics go to stderr, one line each.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
};

std::filesystem::path prefixIconFile() {
    std::error_code error;
    // The install prefix is two levels above the executable. Example: prefix/bin/driver gives
    // prefix/share/vexilo/microphone/DeviceIcon.icns. An empty path is returned if the link can't
    // be read.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return executable.parent_path().parent_path() / "share" / "vexilo" / "microphone" / "DeviceIcon.icns";
}

}  // namespace

DriverSeams systemSeams() {
    // Function-local statics, so every call shares one deferred-call queue and one diagnostics
    // sink, while the icon path is recomputed on each call.
    static SystemDeferredCalls deferred;
    static SystemDiagnostics diagnostics;
    DriverSeams seams;
    seams.clock = &platform::MonotonicHostClock::shared();
    seams.deferred = &deferred;
    seams.diagnostics = &diagnostics;
    seams.iconFile = prefixIconFile();
    return seams;
}

}  // namespace vexilo::microphone
