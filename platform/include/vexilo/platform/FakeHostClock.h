/// \file
/// A host clock for tests: it stands still until the test sets or advances it, from any thread.
#pragma once

#include <atomic>

#include "vexilo/platform/HostClock.h"

namespace vexilo::platform {

class FakeHostClock final : public HostClock {
  public:
    explicit FakeHostClock(std::uint64_t start = 1'000'000'000) : now_(start) {}

    std::uint64_t now() const override { return now_.load(std::memory_order_acquire); }
    void set(std::uint64_t hostTime) { now_.store(hostTime, std::memory_order_release); }
    void advance(std::uint64_t ticks) { now_.fetch_add(ticks, std::memory_order_acq_rel); }

  private:
    std::atomic<std::uint64_t> now_;
};

}  // namespace vexilo::platform
