/// \file
/// A language recogniser for tests: answers what the test set and counts the texts it was asked about.
#pragma once

#include <mutex>

#include "vexilo/platform/LanguageRecognizer.h"

namespace vexilo::platform {

class FakeLanguageRecognizer final : public LanguageRecognizer {
  public:
    /// The hypotheses of every later call, most probable first.
    void answer(std::vector<LanguageHypothesis> hypotheses) {
        std::lock_guard guard(mutex_);
        answer_ = std::move(hypotheses);
    }
    /// The texts asked about so far, in order.
    std::vector<std::string> texts() const {
        std::lock_guard guard(mutex_);
        return texts_;
    }

    std::vector<LanguageHypothesis> hypotheses(std::string_view text, std::size_t maximum) const override {
        std::lock_guard guard(mutex_);
        texts_.emplace_back(text);
        return {answer_.begin(),
                answer_.begin() + static_cast<std::ptrdiff_t>(std::min(maximum, answer_.size()))};
    }

  private:
    mutable std::mutex mutex_;
    std::vector<LanguageHypothesis> answer_;
    mutable std::vector<std::string> texts_;
};

}  // namespace vexilo::platform
