/// \file
/// Audio samples gathered from a capture thread, with a bounded wait until enough have arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <vector>

namespace vexilo::testing {

class SampleCollector {
  public:
    /// Appends one delivery; any thread.
    void add(std::span<const float> samples) {
        {
            std::lock_guard lock(mutex_);
            samples_.insert(samples_.end(), samples.begin(), samples.end());
            ++deliveries_;
        }
        arrived_.notify_all();
    }
    /// False when `limit` passed before `count` samples had arrived.
    bool waitForSamples(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return samples_.size() >= count; });
    }
    /// False when `limit` passed before `done` held for what had arrived; `done` runs under the lock.
    template <typename Predicate>
    bool waitUntil(Predicate done, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return done(std::span<const float>(samples_)); });
    }
    std::vector<float> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    int deliveries() {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<float> samples_;
    int deliveries_ = 0;
};

}  // namespace vexilo::testing
