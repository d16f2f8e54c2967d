/// \file
/// Status texts reported from an output's thread, with a bounded wait for one to arrive.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "WaitUntil.h"

namespace vexilo::media::testing {

class StatusRecorder {
  public:
    std::function<void(const std::string&)> handler() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
        };
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    int count(const std::string& text) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(texts_.begin(), texts_.end(), text));
    }
    /// False when `limit` passed before `text` had been reported `times` times.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit, int times = 1) {
        return vexilo::testing::waitUntil([&] { return count(text) >= times; }, limit,
                                          vexilo::testing::kNoPump);
    }
    /// Whether two equal texts ever came one after the other.
    bool repeatedAny() {
        std::lock_guard lock(mutex_);
        return std::adjacent_find(texts_.begin(), texts_.end()) != texts_.end();
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

}  // namespace vexilo::media::testing
