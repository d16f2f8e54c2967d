/*
 * Turns a core snapshot's "turns" array into caption rows. SnapshotSession::of reads the
 * snapshot's session id and epoch, and extract runs each turn through rowOf against that session.
 * Survivors are stable-sorted by start time, so turns with equal start times keep their snapshot
 * order. A turn is kept only when its speaker is "local" or "remote" and it has a text id and an
 * epoch. When the snapshot names a session id or epoch, the turn's must match, and some text must
 * be non-blank.
 */
#include "app/session/captions/LocalCaptionTurn.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/Json.h"
#include "common/WhiteSpace.h"

namespace vexilo::session {

namespace {

using common::stringMember;

std::optional<LocalCaptionTurn> rowOf(const nlohmann::json& turn, const SnapshotSession& session) {
    const auto speaker = stringMember(turn, "speaker");
    if (!speaker || (*speaker != "local" && *speaker != "remote")) {
        return std::nullopt;
    }
    const auto turnID = stringMember(turn, "id");
    if (!turnID) {
        return std::nullopt;
    }
    const auto epoch = common::unsignedMember(turn, "epoch");
    // A snapshot with no epoch accepts a turn of any epoch, but a turn lacking its own epoch is
    // always dropped.
    if (!epoch || (session.epoch && *session.epoch != *epoch)) {
        return std::nullopt;
    }
    // A missing session_id reads as empty text: it matches no named session id, and with no named
    // id the key starts with ":", e.g. ":1:local:n".
    const std::string sessionID = stringMember(turn, "session_id").value_or("");
    if (session.id && *session.id != sessionID) {
        return std::nullopt;
    }
    std::string original = stringMember(turn, "original").value_or("");
    std::string translation = stringMember(turn, "translation").value_or("");
    // Keeps a turn with only a translation; drops one whose texts are both blank, Unicode blanks
    // included, per the tests.
    if (common::isBlank(original) && common::isBlank(translation)) {
        return std::nullopt;
    }
    // The key, e.g. "s:1:local:i1", separates the same core turn id across sessions, epochs and
    // speakers; a start time that cannot be read falls back to 0.
    return LocalCaptionTurn{
        .id = sessionID + ":" + std::to_string(*epoch) + ":" + *speaker + ":" + *turnID,
        .speaker = *speaker,
        .original = std::move(original),
        .translation = std::move(translation),
        .startedMilliseconds = common::integerMember(turn, "started_ms").value_or(0),
    };
}

}  // namespace

std::string LocalCaptionTurn::speakerLabel() const {
    return speaker == "local" ? "我（Me）" : "对方（Remote）";
}

SnapshotSession SnapshotSession::of(const nlohmann::json& snapshot) {
    const nlohmann::json* session = common::objectMember(snapshot, "session");
    // With no "session" object both fields stay absent, so rowOf applies neither the id check nor
    // the epoch check.
    if (session == nullptr) {
        return {};
    }
    return {stringMember(*session, "id"), common::unsignedMember(*session, "epoch")};
}

std::vector<LocalCaptionTurn> LocalCaptionTurn::extract(const nlohmann::json& snapshot) {
    const SnapshotSession session = SnapshotSession::of(snapshot);
    std::vector<LocalCaptionTurn> rows;
    const nlohmann::json* turns = common::arrayMember(snapshot, "turns");
    if (turns == nullptr) {
        return rows;
    }
    for (const nlohmann::json& turn : *turns) {
        if (auto row = rowOf(turn, session)) {
            rows.push_back(std::move(*row));
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LocalCaptionTurn& left, const LocalCaptionTurn& right) {
                         return left.startedMilliseconds < right.startedMilliseconds;
                     });
    return rows;
}

}  // namespace vexilo::session
