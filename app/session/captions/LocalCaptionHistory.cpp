/*
 * Keeps caption rows sorted by start time, then by first-seen number, and records each change as a
 * list of edits. update checks the snapshot's session against the stored one, may forget all rows,
 * then merges each extracted row. merge inserts a new key, replaces a changed row in place or
 * moves a row whose start time changed. Every mutation goes through edit, which opens a fresh
 * record with the next revision on the first mutation of a call. turns_ and arrivals_ stay
 * parallel; places_ holds each key's arrival and current start time so positionOf can find its
 * row.
 */
#include "app/session/captions/LocalCaptionHistory.h"

#include <algorithm>

namespace vexilo::session {

const std::vector<LocalCaptionTurn>& LocalCaptionHistory::update(const nlohmann::json& snapshot,
                                                                 bool retainingHistory) {
    // Lets the first edit of this call open a new record; a call that changes nothing leaves the
    // previous record and its revision in place.
    changing_ = false;
    SnapshotSession session = SnapshotSession::of(snapshot);
    if (session != session_) {
        if (!retainingHistory) {
            forgetRows();
        }
        session_ = std::move(session);
    }
    for (LocalCaptionTurn& turn : LocalCaptionTurn::extract(snapshot)) {
        merge(std::move(turn));
    }
    return turns_;
}

void LocalCaptionHistory::clear() {
    changing_ = false;
    forgetRows();
    session_ = {};
}

void LocalCaptionHistory::forgetRows() {
    if (!turns_.empty()) {
        // Only a non-empty list bumps the revision: the edit opens the record, and its single edit
        // is then replaced by the cleared flag.
        edit(LocalCaptionEdit::Kind::Remove, 0);  // opens the change record
        changes_.edits.clear();
        changes_.cleared = true;
    }
    turns_.clear();
    arrivals_.clear();
    places_.clear();
    nextArrival_ = 0;
}

void LocalCaptionHistory::merge(LocalCaptionTurn turn) {
    auto [place, added] = places_.try_emplace(turn.id);
    if (added) {
        // A key seen for the first time takes the next arrival number, which it keeps until the
        // rows are forgotten.
        place->second = {nextArrival_++, turn.startedMilliseconds};
        insert(std::move(turn), place->second.arrival);
        return;
    }
    // The stored start time and arrival form a unique pair, so the search lands exactly on this
    // key's current row.
    const std::size_t position = positionOf(place->second.startedMilliseconds, place->second.arrival);
    if (turn.startedMilliseconds == place->second.startedMilliseconds) {
        // An identical row records no edit, so merging the same snapshot twice leaves the revision
        // unchanged.
        if (turns_[position] != turn) {
            turns_[position] = std::move(turn);
            edit(LocalCaptionEdit::Kind::Replace, position);
        }
        return;
    }
    // A new start time moves the row; its first-seen number stays.
    turns_.erase(turns_.begin() + static_cast<std::ptrdiff_t>(position));
    arrivals_.erase(arrivals_.begin() + static_cast<std::ptrdiff_t>(position));
    // Recorded before the insert, so the insert's position counts in the list without the row;
    // e.g. a row at index 2 moving to index 1 gives Remove 2, then Insert 1.
    edit(LocalCaptionEdit::Kind::Remove, position);
    place->second.startedMilliseconds = turn.startedMilliseconds;
    insert(std::move(turn), place->second.arrival);
}

std::size_t LocalCaptionHistory::positionOf(std::int64_t startedMilliseconds, std::size_t arrival) const {
    std::size_t low = 0;
    std::size_t high = turns_.size();
    // Lower-bound binary search on the pair (start time, arrival): it returns the first row not
    // before the pair, which is either that row or the place to insert it.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::int64_t started = turns_[middle].startedMilliseconds;
        if (started < startedMilliseconds ||
            (started == startedMilliseconds && arrivals_[middle] < arrival)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void LocalCaptionHistory::insert(LocalCaptionTurn turn, std::size_t arrival) {
    const std::size_t position = positionOf(turn.startedMilliseconds, arrival);
    turns_.insert(turns_.begin() + static_cast<std::ptrdiff_t>(position), std::move(turn));
    arrivals_.insert(arrivals_.begin() + static_cast<std::ptrdiff_t>(position), arrival);
    edit(LocalCaptionEdit::Kind::Insert, position);
}

void LocalCaptionHistory::edit(LocalCaptionEdit::Kind kind, std::size_t position) {
    if (!changing_) {
        changing_ = true;
        changes_ = {changes_.revision + 1, false, {}};
    }
    changes_.edits.push_back({kind, position});
}

}  // namespace vexilo::session
