// The session and turn records of the core and their JSON forms.
#include "Records.h"

#include <nlohmann/json.hpp>

#include "EnumNames.h"
#include "JsonRead.h"

namespace vexilo::core {

bool isActive(Phase phase) {
  return phase == Phase::Starting || phase == Phase::Running || phase == Phase::Reconnecting ||
         phase == Phase::Stopping;
}

std::string_view speakerName(Speaker speaker) { return nameOf(speaker, kSpeakerNames); }

Result<Speaker> readSpeaker(const nlohmann::json* value) {
  if (value != nullptr && value->is_string()) {
    if (auto speaker = enumFromName<Speaker>(value->get_ref<const std::string&>(), kSpeakerNames)) {
      return *speaker;
    }
  }
  return Failure{invalidMember("speaker", value, "\"local\" or \"remote\"")};
}

nlohmann::json toJson(const Session& session) {
  return {
      {"epoch", session.epoch},
      {"error", session.error ? nlohmann::json(*session.error) : nlohmann::json(nullptr)},
      {"id", session.id},
      {"phase", nameOf(session.phase, kPhaseNames)},
  };
}

nlohmann::json toJson(const Turn& turn) {
  return {
      {"epoch", turn.epoch},
      {"id", turn.id},
      {"original", turn.original},
      {"session_id", turn.sessionId},
      {"speaker", speakerName(turn.speaker)},
      {"started_ms", turn.startedMs},
      {"translation", turn.translation},
  };
}

}  // namespace vexilo::core
