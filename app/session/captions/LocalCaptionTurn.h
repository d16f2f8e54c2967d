/// \file
/// One row of the caption list: a core turn of either speaker with its source text and translation, keyed so
/// that the same core turn of another epoch or speaker is another row.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vexilo::session {

struct LocalCaptionTurn {
    /// Session id, epoch, speaker and core turn id joined by ":"; unique within one list.
    std::string id;
    /// "local" (the user) or "remote" (the other party).
    std::string speaker;
    std::string original;     ///< as the core gave it, not trimmed
    std::string translation;  ///< as the core gave it, not trimmed; may be empty
    std::int64_t startedMilliseconds = 0;

    /// "我（Me）" for "local", "对方（Remote）" for any other speaker.
    std::string speakerLabel() const;

    /// The rows of a core snapshot's turns that belong to its session and epoch and carry text, by start
    /// time, equal start times in the order of the snapshot.
    static std::vector<LocalCaptionTurn> extract(const nlohmann::json& snapshot);

    friend bool operator==(const LocalCaptionTurn&, const LocalCaptionTurn&) = default;
};

/// The session a snapshot names: its "session" object's text "id" and numeric "epoch", each absent otherwise.
struct SnapshotSession {
    std::optional<std::string> id;
    std::optional<std::uint64_t> epoch;

    static SnapshotSession of(const nlohmann::json& snapshot);
    friend bool operator==(const SnapshotSession&, const SnapshotSession&) = default;
};

}  // namespace vexilo::session
