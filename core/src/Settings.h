// The settings record: the user's choices the core validates, stores and hands back in every snapshot.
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

enum class Position : std::uint8_t { Full, Lower, Cinema };
inline constexpr std::array<std::string_view, 3> kPositionNames = {"full", "lower", "cinema"};

enum class Color : std::uint8_t { White, Yellow, Cyan, Green, Pink };
inline constexpr std::array<std::string_view, 5> kColorNames = {"white", "yellow", "cyan", "green", "pink"};

enum class VoiceMode : std::uint8_t { Original, Translated };
inline constexpr std::array<std::string_view, 2> kVoiceModeNames = {"original", "translated"};

enum class VoiceDestination : std::uint8_t { Preview, Call };
inline constexpr std::array<std::string_view, 2> kVoiceDestinationNames = {"preview", "call"};

enum class VoiceStyle : std::uint8_t { Clone, Default, MatureMale, MatureFemale, Male };
inline constexpr std::array<std::string_view, 5> kVoiceStyleNames = {"clone", "default", "mature_male",
                                                                     "mature_female", "male"};

// Field order is the order of the stored row; member initialisers are the defaults.
struct Settings {
    std::uint32_t schemaVersion = 1;
    std::string remoteLanguage = "auto";
    bool showRemoteOriginal = true;
    bool showRemoteTranslation = true;
    Position captionPosition = Position::Full;
    Color captionColor = Color::White;
    VoiceMode voiceMode = VoiceMode::Original;
    VoiceDestination voiceDestination = VoiceDestination::Preview;
    VoiceStyle voiceStyle = VoiceStyle::Clone;
    std::optional<std::string> cameraId;
    std::optional<std::string> microphoneId;
    std::string remoteApp = "wechat";

    static Settings defaults() { return {}; }

    // The first failing check wins: version, then language, then call application.
    Result<void> validate() const;

    // Reads a parsed settings object (the "settings" command's "value"; a repeated key was already
    // resolved to its last occurrence by the command reader). Members are read in the object's order and the
    // first failing one ends the reading.
    static Result<Settings> fromJson(const nlohmann::ordered_json& value);

    // Reads the stored row's text; a field name given twice fails.
    static Result<Settings> fromStoredText(std::string_view text);

    // The stored row: compact, fields in declared order.
    std::string toStoredText() const;

    // The snapshot member (written, like every reply object, with sorted keys).
    void writeJson(JsonWriter& writer) const;

    bool operator==(const Settings&) const = default;
};

}  // namespace vexilo::core
