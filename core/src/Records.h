// The session and turn records of the core, their enumerations and their JSON forms.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "JsonWriter.h"
#include "Result.h"

namespace vexilo::core {

enum class Phase : std::uint8_t { Idle, Starting, Running, Reconnecting, Stopping, Stopped, Failed };
inline constexpr std::array<std::string_view, 7> kPhaseNames = {
    "idle", "starting", "running", "reconnecting", "stopping", "stopped", "failed"};

// Events are accepted only in the active phases.
bool isActive(Phase phase);

enum class Speaker : std::uint8_t { Local, Remote };
inline constexpr std::array<std::string_view, 2> kSpeakerNames = {"local", "remote"};

std::string_view speakerName(Speaker speaker);

// Reads the "speaker" member of a command: exactly "local" or "remote", else a reader failure text.
Result<Speaker> readSpeaker(const nlohmann::ordered_json* value);

struct Session {
    std::string id;
    Phase phase = Phase::Idle;
    std::uint64_t epoch = 0;
    std::optional<std::string> error;
};

// One utterance of one speaker with its translation; id and speaker together identify it.
struct Turn {
    std::string id;
    std::string sessionId;
    std::string original;
    std::string translation;
    std::uint64_t epoch = 0;
    std::int64_t startedMs = 0;
    Speaker speaker = Speaker::Local;
};

void writeJson(JsonWriter& writer, const Session& session);
void writeJson(JsonWriter& writer, const Turn& turn);

}  // namespace vexilo::core
