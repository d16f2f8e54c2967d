#include "app/session/captions/LocalCaptionTurn.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "app/session/captions/JsonIntegers.h"
#include "common/WhiteSpace.h"

namespace vexilo::session {

namespace {

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textMember(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<LocalCaptionTurn> rowOf(const nlohmann::json& turn, const SnapshotSession& session) {
    const auto speaker = textMember(turn, "speaker");
    if (!speaker || (*speaker != "local" && *speaker != "remote")) {
        return std::nullopt;
    }
    const auto turnID = textMember(turn, "id");
    if (!turnID) {
        return std::nullopt;
    }
    const nlohmann::json* epochValue = member(turn, "epoch");
    const auto epoch = epochValue == nullptr ? std::nullopt : unsignedInteger(*epochValue);
    if (!epoch || (session.epoch && *session.epoch != *epoch)) {
        return std::nullopt;
    }
    const std::string sessionID = textMember(turn, "session_id").value_or("");
    if (session.id && *session.id != sessionID) {
        return std::nullopt;
    }
    std::string original = textMember(turn, "original").value_or("");
    std::string translation = textMember(turn, "translation").value_or("");
    if (common::isBlank(original) && common::isBlank(translation)) {
        return std::nullopt;
    }
    const nlohmann::json* started = member(turn, "started_ms");
    return LocalCaptionTurn{
        .id = sessionID + ":" + std::to_string(*epoch) + ":" + *speaker + ":" + *turnID,
        .speaker = *speaker,
        .original = std::move(original),
        .translation = std::move(translation),
        .startedMilliseconds = started == nullptr ? 0 : signedInteger(*started).value_or(0),
    };
}

}  // namespace

std::string LocalCaptionTurn::speakerLabel() const {
    return speaker == "local" ? "我（Me）" : "对方（Remote）";
}

SnapshotSession SnapshotSession::of(const nlohmann::json& snapshot) {
    const nlohmann::json* session = member(snapshot, "session");
    if (session == nullptr || !session->is_object()) {
        return {};
    }
    const nlohmann::json* epoch = member(*session, "epoch");
    return {textMember(*session, "id"), epoch == nullptr ? std::nullopt : unsignedInteger(*epoch)};
}

std::vector<LocalCaptionTurn> LocalCaptionTurn::extract(const nlohmann::json& snapshot) {
    const SnapshotSession session = SnapshotSession::of(snapshot);
    std::vector<LocalCaptionTurn> rows;
    const nlohmann::json* turns = member(snapshot, "turns");
    if (turns == nullptr || !turns->is_array()) {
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
