/// \file
/// Audio samples gathered from a capture thread, with a bounded wait until enough have arrived.
#pragma once

#include <chrono>
#include <mutex>
#include <span>
#include <vector>

#include "WaitUntil.h"

namespace vexilo::testing {

class SampleCollector {
  public:
    /// Appends one delivery; any thread.
    void add(std::span<const float> samples) {
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        ++deliveries_;
    }
    /// False when `limit` passed before `count` samples had arrived.
    bool waitForSamples(std::size_t count, std::chrono::milliseconds limit) {
        return waitUntil([count](std::span<const float> samples) { return samples.size() >= count; }, limit);
    }
    /// False when `limit` passed before `done` held for what had arrived; `done` runs under the lock.
    template <typename Predicate>
    bool waitUntil(Predicate done, std::chrono::milliseconds limit) {
        return testing::waitUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return done(std::span<const float>(samples_));
            },
            limit, kNoPump);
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
    std::vector<float> samples_;
    int deliveries_ = 0;
};

}  // namespace vexilo::testing
