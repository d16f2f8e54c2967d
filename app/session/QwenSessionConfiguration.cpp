/// \file
/// The provider's session message, voices and clone confirmation.
#include "app/session/QwenSessionConfiguration.h"

#include <array>
#include <string>
#include <utility>

namespace vexilo::session {
namespace {

using nlohmann::json;

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPresetVoices{{
    {"mature_male", "Harvey"},
    {"mature_female", "Maia"},
    {"male", "Ethan"},
    {"default", "Tina"},
}};

/// The member `name` of `value` when `value` is an object that has it.
const json* member(const json& value, std::string_view name) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

}  // namespace

json QwenSessionConfiguration::update(std::string_view target, bool speech, bool cloneVoice,
                                      std::optional<std::string_view> presetVoice) {
    json session = {
        {"output_modalities", speech ? json::array({"text", "audio"}) : json::array({"text"})},
        {"translation", {{"language", target}}},
    };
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
    const json* session = member(message, "session");
    if (session == nullptr) {
        return false;
    }
    const json* enabled = member(*session, "enable_voice_clone");
    const json* options = member(*session, "voice_clone_options");
    const json* frequency = options == nullptr ? nullptr : member(*options, "frequency");
    return enabled != nullptr && enabled->is_boolean() && enabled->get<bool>() && frequency != nullptr &&
           frequency->is_string() && frequency->get_ref<const std::string&>() == "once";
}

}  // namespace vexilo::session
