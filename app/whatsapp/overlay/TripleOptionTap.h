/// \file
/// Recognises three taps of one Option key in a row: each released within 0.4 s of its press, the series
/// within 1.2 s of its first tap; any other key, a held Option or another modifier breaks it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/desktop/KeyTable.h"

namespace vexilo::whatsapp {

class TripleOptionTap {
  public:
    /// Feeds one event; true exactly when it completes a triple tap.
    bool handle(platform::desktop::KeyEventType type, std::int64_t code, std::uint64_t flags, double time);
    void reset();

  private:
    struct Press {
        std::int64_t code;
        double time;
    };
    std::optional<Press> pressed_;
    std::optional<double> firstTap_;
    int count_ = 0;
};

}  // namespace vexilo::whatsapp
