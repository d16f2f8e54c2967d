/// \file
/// The browser switches shared by the host and the application's settings page: the preferences key, the
/// eight settings with their defaults and the accepted outgoing voice styles. Header only, so the settings
/// page includes it without linking the host.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

namespace vexilo::browserhost {

/// The key of the settings object in the application's preferences.
inline constexpr std::string_view kBrowserSettingsKey = "browserTranslatorSettings";

/// The accepted values of "outgoingVoiceStyle", in the order the settings page offers them.
inline constexpr std::array<std::string_view, 6> kOutgoingVoiceStyles{"app",           "clone", "mature_male",
                                                                      "mature_female", "male",  "default"};

/// The eight settings and their values when nothing is stored; no other key is a browser setting.
inline const nlohmann::json& browserSettingsDefaults() {
    static const nlohmann::json defaults{
        {"nativeLanguage", "zh"},      {"remoteLanguage", "auto"}, {"translateIncoming", true},
        {"translateOutgoing", true},   {"translateVoice", true},   {"enabled", true},
        {"outgoingVoiceStyle", "app"}, {"voiceAutoSend", true},
    };
    return defaults;
}

}  // namespace vexilo::browserhost
