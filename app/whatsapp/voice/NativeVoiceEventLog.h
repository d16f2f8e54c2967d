/// \file
/// The native voice session's event log: one compact JSON object with sorted keys per line in
/// supportDirectory()/WhatsAppVoice/native-voice-events.jsonl (0600, replaced atomically). A log that is not
/// a regular file or has grown past 65,536 bytes starts afresh. Failures are ignored: the log only helps
/// to understand what WhatsApp did.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace vexilo::whatsapp {

std::filesystem::path nativeVoiceEventLogFile();

void appendNativeVoiceEvent(const nlohmann::json& event);

}  // namespace vexilo::whatsapp
