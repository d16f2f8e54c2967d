/// \file
/// Reading, validating and saving the browser switches.
#include "browser-host/BrowserSettingsStore.h"

#include <algorithm>

#include "browser-host/BrowserLanguages.h"
#include "browser-host/BrowserSettingsDefaults.h"
#include "common/Graphemes.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

constexpr std::size_t kShownKeyCharacters = 40;

/// Why `value` may not be stored under the known or unknown `key`, or nothing when it may.
std::optional<std::string> refusal(const std::string& key, const json& value) {
    if (!browserSettingsDefaults().contains(key)) {
        return "未知浏览器设置：" + std::string(common::graphemePrefix(key, kShownKeyCharacters));
    }
    if (key == "outgoingVoiceStyle") {
        const bool accepted =
            value.is_string() && std::find(kOutgoingVoiceStyles.begin(), kOutgoingVoiceStyles.end(),
                                           value.get_ref<const std::string&>()) != kOutgoingVoiceStyles.end();
        return accepted ? std::nullopt : std::optional<std::string>("请选择受支持的译音音色。");
    }
    if (key == "nativeLanguage" || key == "remoteLanguage") {
        const bool accepted =
            value.is_string() && ((key == "remoteLanguage" && value == "auto") ||
                                  BrowserLanguages::isCode(value.get_ref<const std::string&>()));
        return accepted ? std::nullopt : std::optional<std::string>("请选择受支持的语言。");
    }
    // Every other setting is a switch; JSON keeps the number 1 and the text "true" apart from a Boolean.
    return value.is_boolean() ? std::nullopt : std::optional<std::string>("浏览器开关必须为布尔值。");
}

/// The defaults with the known entries of the stored object (of any shape) laid over them.
json merged(const json& stored) {
    json settings = browserSettingsDefaults();
    if (stored.is_object()) {
        for (const auto& [key, value] : stored.items()) {
            if (settings.contains(key)) {
                settings[key] = value;
            }
        }
    }
    return settings;
}

}  // namespace

BrowserSettingsStore::BrowserSettingsStore(platform::PreferencesStore preferences,
                                           std::shared_ptr<const platform::LanguageRecognizer> recognizer,
                                           const platform::Clock& clock)
    : preferences_(std::move(preferences)), recognizer_(std::move(recognizer)), clock_(clock) {}

std::shared_ptr<BrowserSettingsStore> BrowserSettingsStore::forApplication(const platform::Clock& clock) {
    return std::make_shared<BrowserSettingsStore>(
        platform::PreferencesStore::named(platform::kAppPreferencesDomain),
        std::make_shared<platform::Cld2LanguageRecognizer>(), clock);
}

json BrowserSettingsStore::read() const {
    const std::lock_guard guard(lock_);
    return readUnlocked();
}

json BrowserSettingsStore::readUnlocked() const {
    return merged(preferences_.value(kBrowserSettingsKey).value_or(json()));
}

Expected<json, HostFailure> BrowserSettingsStore::save(const json& patch) {
    // Each entry is judged on its own, so the whole patch is checked before the file is touched.
    for (const auto& [key, value] : patch.items()) {
        if (auto refused = refusal(key, value)) {
            return Unexpected{BrowserProviderError::invalid(std::move(*refused))};
        }
    }
    const std::lock_guard guard(lock_);
    json saved;
    auto written = write([&](json& values) {
        saved = merged(values.value(kBrowserSettingsKey, json()));
        for (const auto& [key, value] : patch.items()) {
            saved[key] = value;
        }
        values[std::string(kBrowserSettingsKey)] = saved;
    });
    if (!written) {
        return Unexpected{std::move(written).error()};
    }
    return saved;
}

Expected<void, HostFailure> BrowserSettingsStore::write(const std::function<void(json& values)>& change) {
    if (!preferences_.update(change)) {
        // The preferences file stays as it was; saying so beats reporting a change that was not kept.
        return Unexpected{HostFailure{OtherFailure{}}};
    }
    return {};
}

}  // namespace vexilo::browserhost
