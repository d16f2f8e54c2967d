/// \file
/// What the transport reads of the core's settings record when a session starts: the other party's
/// language, the voice wanted and whether call audio is captured at all.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vexilo::session {

struct TransportSettings {
    /// "auto" or a language code.
    std::string remoteLanguage = "auto";
    /// Translated speech wanted ("voice_mode" "translated").
    bool speech = false;
    /// Speak in the user's cloned voice ("voice_style" "clone").
    bool clone = true;
    /// The provider's preset voice of the style; none for "clone" and unknown styles.
    std::optional<std::string> presetVoice;
    /// False only for "remote_app" "none".
    bool remoteChannel = true;

    /// A member whose value is not a string counts as missing; settings of any other shape give the
    /// defaults.
    static TransportSettings read(const nlohmann::json& settings);

    /// The other party's language is to be detected.
    bool automatic() const { return remoteLanguage == "auto"; }
    /// The local channel's first target: English until the other party's language is known.
    std::string localTarget() const { return automatic() ? "en" : remoteLanguage; }
};

}  // namespace vexilo::session
