/// \file
/// Every caption row seen since the conversation began: the core keeps only recent turns and starts a new
/// epoch on a clear, the list shown keeps them all until a new session or epoch resets it.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "app/shell/captions/LocalCaptionTurn.h"

namespace vexilo::shell {

/// No size limit: its size is the length of the conversation.
class LocalCaptionHistory {
  public:
    /// Merges a core snapshot and returns every kept row by start time, equal start times in the order their
    /// keys were first seen. A snapshot of another session or epoch first forgets the kept rows, unless
    /// `retainingHistory`.
    std::vector<LocalCaptionTurn> update(const nlohmann::json& snapshot, bool retainingHistory);

  private:
    struct Row {
        LocalCaptionTurn turn;
        std::size_t arrival = 0;
    };

    SnapshotSession session_;
    std::unordered_map<std::string, Row> rows_;
    std::size_t nextArrival_ = 0;
};

}  // namespace vexilo::shell
