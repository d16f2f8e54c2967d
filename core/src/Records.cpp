// The session and turn records of the core and their JSON forms.
#include "Records.h"

#include <nlohmann/json.hpp>

#include "EnumNames.h"
#include "JsonRead.h"

namespace vexilo::core {

// Starting, Running, Reconnecting and Stopping are active; Idle, Stopped and Failed are not.
bool isActive(Phase phase) {
    return phase == Phase::Starting || phase == Phase::Running || phase == Phase::Reconnecting ||
           phase == Phase::Stopping;
}

std::string_view speakerName(Speaker speaker) {
    return nameOf(speaker, kSpeakerNames);
}

Result<Speaker> readSpeaker(const nlohmann::ordered_json* value) {
    if (value != nullptr && value->is_string()) {
        if (auto speaker = enumFromName<Speaker>(value->get_ref<const std::string&>(), kSpeakerNames)) {
            return *speaker;
        }
    }
    // A missing member (null pointer), a non-string value and an unknown name all end here with
    // the same failure text.
    return Unexpected(Failure{invalidMember("speaker", value, "\"local\" or \"remote\"")});
}

// Keys go in ascending byte order (epoch, error, id, phase), as the writer's default Ascending
// order requires; an absent error is passed through optionalString.
void writeJson(JsonWriter& writer, const Session& session) {
    writer.beginObject()
        .key("epoch")
        .unsignedInteger(session.epoch)
        .key("error")
        .optionalString(session.error)
        .key("id")
        .string(session.id)
        .key("phase")
        .string(nameOf(session.phase, kPhaseNames))
        .endObject();
}

// Keys stay in ascending byte order, so a new member must be inserted at its sorted place, not
// appended.
void writeJson(JsonWriter& writer, const Turn& turn) {
    writer.beginObject()
        .key("epoch")
        .unsignedInteger(turn.epoch)
        .key("id")
        .string(turn.id)
        .key("original")
        .string(turn.original)
        .key("session_id")
        .string(turn.sessionId)
        .key("speaker")
        .string(speakerName(turn.speaker))
        .key("started_ms")
        .integer(turn.startedMs)
        .key("translation")
        .string(turn.translation)
        .endObject();
}

}  // namespace vexilo::core
