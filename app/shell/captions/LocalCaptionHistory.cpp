/*
 * Merges the turns of each core snapshot into a map keyed by row id and returns all kept rows,
 * sorted by start time. A row's arrival number is fixed when its id is first seen, and breaks
 * ties. Rows missing from later snapshots stay. A changed session clears the map and the counter
 * unless history is retained.
 */
#include "app/shell/captions/LocalCaptionHistory.h"

#include <algorithm>

namespace vexilo::shell {

std::vector<LocalCaptionTurn> LocalCaptionHistory::update(const nlohmann::json& snapshot, bool retainingHistory) {
    SnapshotSession session = SnapshotSession::of(snapshot);
    // The arrival counter is reset together with the rows, so tie order restarts for the new
    // session.
    if (session != session_) {
        if (!retainingHistory) {
            rows_.clear();
            nextArrival_ = 0;
        }
        session_ = std::move(session);
    }
    for (LocalCaptionTurn& turn : LocalCaptionTurn::extract(snapshot)) {
        // An id already present keeps its arrival number while its content is replaced by the
        // latest turn.
        auto [row, added] = rows_.try_emplace(turn.id);
        if (added) {
            row->second.arrival = nextArrival_++;
        }
        row->second.turn = std::move(turn);
    }
    // Pointers are sorted instead of rows, so each turn is copied only once, into the result.
    std::vector<const Row*> ordered;
    ordered.reserve(rows_.size());
    for (const auto& entry : rows_) {
        ordered.push_back(&entry.second);
    }
    // Rows a (start 5, arrival 0) and b (start 5, arrival 1) always come out a then b, whatever
    // order the snapshot lists them in.
    std::sort(ordered.begin(), ordered.end(), [](const Row* left, const Row* right) {
        if (left->turn.startedMilliseconds != right->turn.startedMilliseconds) {
            return left->turn.startedMilliseconds < right->turn.startedMilliseconds;
        }
        return left->arrival < right->arrival;
    });
    std::vector<LocalCaptionTurn> turns;
    turns.reserve(ordered.size());
    for (const Row* row : ordered) {
        turns.push_back(row->turn);
    }
    return turns;
}

}  // namespace vexilo::shell
