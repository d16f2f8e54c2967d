/// \file
/// Reading the transport's part of the settings record.
#include "app/session/TransportSettings.h"

#include "app/session/QwenSessionConfiguration.h"
#include "common/Json.h"

namespace vexilo::session {

TransportSettings TransportSettings::read(const nlohmann::json& settings) {
    TransportSettings read;
    read.remoteLanguage = common::stringMember(settings, "remote_language").value_or("auto");
    // A missing or other "voice_mode" leaves translated speech off.
    read.speech = common::stringMember(settings, "voice_mode") == "translated";
    const std::string style = common::stringMember(settings, "voice_style").value_or("clone");
    read.clone = style == "clone";
    // A style with no preset voice leaves presetVoice empty.
    if (const auto preset = QwenSessionConfiguration::presetVoice(style)) {
        read.presetVoice = std::string(*preset);
    }
    // A missing "remote_app" compares unequal to "none", so call audio stays captured.
    read.remoteChannel = common::stringMember(settings, "remote_app") != "none";
    return read;
}

}  // namespace vexilo::session
