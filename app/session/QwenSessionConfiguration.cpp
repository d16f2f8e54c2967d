/// \file
/// The provider's session message, voices and clone confirmation.
#include "app/session/QwenSessionConfiguration.h"

#include <array>
#include <string>
#include <utility>

#include "common/Json.h"

namespace vexilo::session {
namespace {

using nlohmann::json;

// presetVoice scans this table in order and returns the first voice whose style matches, so a
// style missing here, such as "clone", gives no voice.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPresetVoices{{
    {"mature_male", "Harvey"},
    {"mature_female", "Maia"},
    {"male", "Ethan"},
    {"default", "Tina"},
}};

}  // namespace

json QwenSessionConfiguration::update(std::string_view target, bool speech, bool cloneVoice,
                                      std::optional<std::string_view> presetVoice) {
    // Audio is requested only with speech; with `speech` false the session asks for ["text"] and
    // gets no "voice" key, whatever `cloneVoice` and `presetVoice` hold.
    json session = {
        {"output_modalities", speech ? json::array({"text", "audio"}) : json::array({"text"})},
        {"translation", {{"language", target}}},
    };
    // Cloning wins over a preset voice. Its "frequency" "once" option is the same value
    // cloneAcknowledged later looks for in the provider's reply.
    if (speech && cloneVoice) {
        session["voice"] = "default";
        session["enable_voice_clone"] = true;
        session["voice_clone_options"] = {{"frequency", "once"}};
    } else if (speech && presetVoice) {
        session["voice"] = *presetVoice;
    }
    return {{"type", "session.update"}, {"session", std::move(session)}};
}

std::optional<std::string_view> QwenSessionConfiguration::presetVoice(std::string_view style) {
    for (const auto& [presetStyle, voice] : kPresetVoices) {
        if (presetStyle == style) {
            return voice;
        }
    }
    return std::nullopt;
}

bool QwenSessionConfiguration::cloneAcknowledged(const json& message) {
    // A message without "session", or a session without "voice_clone_options", gives false before
    // any value is compared.
    const json* session = common::objectMember(message, "session");
    if (session == nullptr) {
        return false;
    }
    const json* options = common::objectMember(*session, "voice_clone_options");
    return common::booleanMember(*session, "enable_voice_clone") == true && options != nullptr &&
           common::stringMember(*options, "frequency") == "once";
}

}  // namespace vexilo::session
