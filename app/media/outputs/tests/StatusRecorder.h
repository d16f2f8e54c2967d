/// \file
/// Status texts reported from an output's thread, with a bounded wait for one to arrive.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vexilo::media::testing {

class StatusRecorder {
  public:
    std::function<void(const std::string&)> handler() {
        return [this](const std::string& text) {
            {
                std::lock_guard lock(mutex_);
                texts_.push_back(text);
            }
            changed_.notify_all();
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
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit,
                                 [&] { return std::count(texts_.begin(), texts_.end(), text) >= times; });
    }
    /// Whether two equal texts ever came one after the other.
    bool repeatedAny() {
        std::lock_guard lock(mutex_);
        return std::adjacent_find(texts_.begin(), texts_.end()) != texts_.end();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

}  // namespace vexilo::media::testing
