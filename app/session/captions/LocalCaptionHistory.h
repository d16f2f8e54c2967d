/// \file
/// Every caption row seen since the conversation began: the core keeps only recent turns and starts a new
/// epoch on a clear, the list shown keeps them all until a new session or epoch resets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/session/captions/LocalCaptionTurn.h"

namespace vexilo::session {

/// One edit of the kept list. A position counts in the list as the edits before this one left it.
struct LocalCaptionEdit {
    enum class Kind { Insert, Replace, Remove };
    Kind kind;
    std::size_t position;
    friend bool operator==(const LocalCaptionEdit&, const LocalCaptionEdit&) = default;
};

/// What one merge or clear did to the kept list, so that a view of the list before it can follow without
/// comparing every row.
struct LocalCaptionChanges {
    /// Counts the merges and clears that changed the list; the list before this change had `revision` − 1.
    std::uint64_t revision = 0;
    /// Every row went before the edits.
    bool cleared = false;
    std::vector<LocalCaptionEdit> edits;
};

/// No size limit: its size is the length of the conversation. The order is kept as rows arrive, so a
/// merge costs the rows it changes, not the rows kept.
class LocalCaptionHistory {
  public:
    /// Merges a core snapshot and returns every kept row by start time, equal start times in the order their
    /// keys were first seen. A snapshot of another session or epoch first forgets the kept rows, unless
    /// `retainingHistory`.
    const std::vector<LocalCaptionTurn>& update(const nlohmann::json& snapshot, bool retainingHistory);
    /// Forgets everything, as a new history would.
    void clear();

    const std::vector<LocalCaptionTurn>& turns() const { return turns_; }
    /// What the last merge or clear that changed the list did.
    const LocalCaptionChanges& changes() const { return changes_; }

  private:
    struct Place {
        std::size_t arrival = 0;
        std::int64_t startedMilliseconds = 0;
    };

    void forgetRows();
    void merge(LocalCaptionTurn turn);
    /// Where a row with this start time and first-seen number sits, or would sit.
    std::size_t positionOf(std::int64_t startedMilliseconds, std::size_t arrival) const;
    void insert(LocalCaptionTurn turn, std::size_t arrival);
    void edit(LocalCaptionEdit::Kind kind, std::size_t position);

    SnapshotSession session_;
    /// The kept rows in order, and beside each its first-seen number.
    std::vector<LocalCaptionTurn> turns_;
    std::vector<std::size_t> arrivals_;
    std::unordered_map<std::string, Place> places_;
    std::size_t nextArrival_ = 0;
    LocalCaptionChanges changes_;
    /// Whether the merge under way has changed the list yet.
    bool changing_ = false;
};

}  // namespace vexilo::session
