/// \file
/// What the system asks of a realtime provider session: the "session.update" message sent first on every
/// connection, the preset voice of each voice style, and the check that the provider took the cloned voice.
/// Shared by the live translation session and the browser's voice messages.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace vexilo::session {

/// Pure functions without state; any thread may call them.
class QwenSessionConfiguration {
  public:
    QwenSessionConfiguration() = delete;

    /// {"type":"session.update","session":{...}} asking for text (and audio when `speech`) translated into
    /// `target`. With speech, the cloned voice when `cloneVoice` (the preset is then ignored), otherwise the
    /// preset voice when one is given; without speech no voice at all.
    static nlohmann::json update(std::string_view target, bool speech, bool cloneVoice,
                                 std::optional<std::string_view> presetVoice);

    /// The provider's preset voice for a "voice_style" setting, compared byte for byte; none for "clone" and
    /// any style not in the table.
    static std::optional<std::string_view> presetVoice(std::string_view style);

    /// Whether a "session.updated" message (the whole message) confirms the cloned voice: its "session" has
    /// "enable_voice_clone" true and "voice_clone_options" with "frequency" "once".
    static bool cloneAcknowledged(const nlohmann::json& message);
};

}  // namespace vexilo::session
