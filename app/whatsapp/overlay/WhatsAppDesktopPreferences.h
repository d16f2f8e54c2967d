/// \file
/// The WhatsApp features' preferences suite "app.vexilo.whatsapp": its keys with their values when missing,
/// the per-chat keys, and the one-time copy of an earlier suite's settings into it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::whatsapp {

namespace preference {
inline constexpr std::string_view kEnabled = "enabled";
inline constexpr std::string_view kCaptureEnter = "captureEnter";
inline constexpr std::string_view kAuxiliaryWindowsHidden = "auxiliaryWindowsHidden";
inline constexpr std::string_view kDefaultAuto = "defaultAuto";
inline constexpr std::string_view kDefaultLanguage = "defaultLanguage";
inline constexpr std::string_view kNativeVoiceAutoSend = "nativeVoiceAutoSend";
inline constexpr std::string_view kLegacyPreferencesMigrated = "legacyPreferencesMigrated";
inline constexpr std::string_view kHistorySidebarEnabled = "historySidebarEnabled";
inline constexpr std::string_view kHistoryAutoTranslate = "historyAutoTranslate";
inline constexpr std::string_view kHistoryNativeLanguage = "historyNativeLanguage";
inline constexpr std::string_view kHistoryFollowScroll = "historyFollowScroll";
inline constexpr std::string_view kHistoryTranslateIncomingVoice = "historyTranslateIncomingVoice";
inline constexpr std::string_view kHistoryShowOriginal = "historyShowOriginal";
inline constexpr std::string_view kAutoPrefix = "auto.";
inline constexpr std::string_view kLanguagePrefix = "language.";
}  // namespace preference

class WhatsAppDesktopPreferences {
  public:
    static constexpr std::string_view kDomain = "app.vexilo.whatsapp";
    static constexpr std::string_view kLegacyDomain = "app.vexilo.whatsapp-overlay-test";

    /// The suite, after copying the legacy suite's settings into it once.
    static platform::PreferencesStore shared();
    /// Copies "captureEnter" and every "auto."/"language." entry of `legacy` that `suite` lacks, then marks
    /// the suite migrated; nothing when it already is. The legacy suite is only read.
    static void migrate(const platform::PreferencesStore& legacy, platform::PreferencesStore& suite);

    /// A key of the table read with its type (or conversion), or its value when missing; a key that is not
    /// in the table reads as null.
    static nlohmann::json read(const platform::PreferencesStore& suite, std::string_view key);
    static bool boolean(const platform::PreferencesStore& suite, std::string_view key);
    static std::string string(const platform::PreferencesStore& suite, std::string_view key);

    /// The chat's own automatic translate-then-send, else "defaultAuto", else true.
    static bool autoFor(const platform::PreferencesStore& suite, std::string_view chat);
    /// The chat's own send language, else "defaultLanguage", else "en" (both read converted).
    static std::string languageFor(const platform::PreferencesStore& suite, std::string_view chat);
};

}  // namespace vexilo::whatsapp
