/// \file
/// Reading the transport's part of the settings record.
#include "app/session/TransportSettings.h"

#include "app/session/QwenSessionConfiguration.h"

namespace vexilo::session {
namespace {

std::optional<std::string> text(const nlohmann::json& settings, const char* key) {
    if (!settings.is_object()) {
        return std::nullopt;
    }
    const auto found = settings.find(key);
    if (found == settings.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace

TransportSettings TransportSettings::read(const nlohmann::json& settings) {
    TransportSettings read;
    read.remoteLanguage = text(settings, "remote_language").value_or("auto");
    read.speech = text(settings, "voice_mode") == "translated";
    const std::string style = text(settings, "voice_style").value_or("clone");
    read.clone = style == "clone";
    if (const auto preset = QwenSessionConfiguration::presetVoice(style)) {
        read.presetVoice = std::string(*preset);
    }
    read.remoteChannel = text(settings, "remote_app") != "none";
    return read;
}

}  // namespace vexilo::session
