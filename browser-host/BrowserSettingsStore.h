/// \file
/// The browser switches and the per-chat target languages, kept in the preferences the host shares with the
/// application. Nothing is held in memory: every call reads the preferences file again, and every write
/// replaces the whole settings object or chat table (between processes the last writer wins).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "browser-host/HostFailure.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/LanguageRecognizer.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::browserhost {

/// One per host process, shared by every request; one lock serialises its reads and writes of both keys
/// within the process. Results and failures are values; nothing throws.
class BrowserSettingsStore {
  public:
    /// The preferences key of the chat table.
    static constexpr std::string_view kChatLanguagesKey = "browserTranslatorChatLanguages";
    /// Chats remembered at most; the least recently used are forgotten first.
    static constexpr std::size_t kMaximumChatPreferences = 500;

    /// `clock` stamps chat records and must outlive the store.
    BrowserSettingsStore(platform::PreferencesStore preferences,
                         std::shared_ptr<const platform::LanguageRecognizer> recognizer,
                         const platform::Clock& clock);
    /// The store over the application's preferences, with CLD2 and `clock`.
    static std::shared_ptr<BrowserSettingsStore> forApplication(
        const platform::Clock& clock = platform::SystemClock::shared());

    /// The eight settings: the defaults with every stored value of a known key laid over them unchanged
    /// (whatever its type). Never fails.
    nlohmann::json read() const;
    /// Applies the object `patch` as a partial change and returns the eight settings as stored. The first
    /// invalid entry fails the whole patch and nothing is written.
    Expected<nlohmann::json, HostFailure> save(const nlohmann::json& patch);

    /// {"targetLanguage", "mode"} of the chat; "en" and "auto" when nothing is stored.
    Expected<nlohmann::json, HostFailure> readChat(std::string_view chatID) const;
    /// Sets the chat's target by hand ("manual"), or lets it follow detection when `language` is "auto".
    Expected<nlohmann::json, HostFailure> saveChatLanguage(std::string_view language,
                                                           std::string_view chatID);
    /// Records the language detected in the chat's incoming `text`; an "auto" chat follows it. Text whose
    /// language cannot be told changes nothing.
    Expected<nlohmann::json, HostFailure> observeChatLanguage(std::string_view text, std::string_view chatID);

    /// The recogniser that tells the language of chat text.
    const platform::LanguageRecognizer& recognizer() const { return *recognizer_; }

  private:
    nlohmann::json readUnlocked() const;
    /// Runs `change` on the stored object inside one locked read-modify-write of the preferences file.
    Expected<void, HostFailure> write(const std::function<void(nlohmann::json& values)>& change);
    /// Runs `change` on the cleaned chat table under the store's lock, writes the table and returns what
    /// `change` returned.
    Expected<nlohmann::json, HostFailure> changeChatTable(
        const std::function<nlohmann::json(nlohmann::json& table)>& change);

    mutable std::mutex lock_;
    platform::PreferencesStore preferences_;
    std::shared_ptr<const platform::LanguageRecognizer> recognizer_;
    const platform::Clock& clock_;
};

}  // namespace vexilo::browserhost
