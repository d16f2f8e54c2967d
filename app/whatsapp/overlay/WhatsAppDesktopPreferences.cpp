/*
 * Reads the WhatsApp preferences suite through a fixed table that gives each known key a way of
 * reading it (plain boolean, converted boolean or converted string) and a value when missing, so
 * callers get a typed value instead of an absent one. `shared` opens both the suite and the legacy
 * suite and runs `migrate` before returning, so every caller of `shared` sees the copied settings.
 * The per-chat lookups try the chat's own "auto."/"language." key first and fall back to the
 * table's default keys.
 */
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

#include <array>

namespace vexilo::whatsapp {

namespace {

// How a stored value is read: `boolean` takes only a stored boolean, while the converted readings
// let the store turn other stored types into the wanted one.
enum class Reading { boolean, convertedBoolean, convertedString };

struct Key {
    std::string_view name;
    Reading reading;
    nlohmann::json whenMissing;
};

// Built once on first use. `read` scans it linearly and matches by name, so a key left out of this
// list reads as null and `boolean`/`string` then give false/empty. The array size is written twice
// and has to track the number of entries.
const std::array<Key, 13>& keyTable() {
    using namespace preference;
    static const std::array<Key, 13> table{{
        {kEnabled, Reading::boolean, true},
        {kCaptureEnter, Reading::boolean, true},
        {kAuxiliaryWindowsHidden, Reading::convertedBoolean, false},
        {kDefaultAuto, Reading::boolean, true},
        {kDefaultLanguage, Reading::convertedString, "en"},
        {kNativeVoiceAutoSend, Reading::boolean, true},
        {kLegacyPreferencesMigrated, Reading::convertedBoolean, false},
        {kHistorySidebarEnabled, Reading::boolean, true},
        {kHistoryAutoTranslate, Reading::boolean, false},
        {kHistoryNativeLanguage, Reading::convertedString, "zh"},
        {kHistoryFollowScroll, Reading::boolean, true},
        {kHistoryTranslateIncomingVoice, Reading::boolean, true},
        {kHistoryShowOriginal, Reading::boolean, true},
    }};
    return table;
}

nlohmann::json readAs(const platform::PreferencesStore& suite, std::string_view key, Reading reading,
                      const nlohmann::json& whenMissing) {
    // Each case returns the stored value when the store yields one and otherwise breaks out to the
    // table's fallback. For example, an unset "defaultLanguage" reads as "en".
    switch (reading) {
        case Reading::boolean:
            if (auto stored = suite.boolean(key))
                return *stored;
            break;
        case Reading::convertedBoolean:
            if (auto stored = suite.convertedBoolean(key))
                return *stored;
            break;
        case Reading::convertedString:
            if (auto stored = suite.convertedString(key))
                return *stored;
            break;
    }
    return whenMissing;
}

// Only the Return-key switch and the per-chat entries are copied. For example, "auto.x" and
// "language.x" match by prefix, while "enabled" does not and stays at its suite value or default.
bool migratedKey(const std::string& key) {
    return key == preference::kCaptureEnter || key.starts_with(preference::kAutoPrefix) ||
           key.starts_with(preference::kLanguagePrefix);
}

}  // namespace

platform::PreferencesStore WhatsAppDesktopPreferences::shared() {
    auto suite = platform::PreferencesStore::named(kDomain);
    const auto legacy = platform::PreferencesStore::named(kLegacyDomain);
    migrate(legacy, suite);
    return suite;
}

void WhatsAppDesktopPreferences::migrate(const platform::PreferencesStore& legacy,
                                         platform::PreferencesStore& suite) {
    // The flag is read through the table, so a suite that has never been migrated reads false here
    // and the copy runs.
    if (boolean(suite, preference::kLegacyPreferencesMigrated))
        return;
    const nlohmann::json old = legacy.all();
    // Under the suite's lock, values already present win; two processes migrating at once copy the same.
    (void)suite.update([&](nlohmann::json& values) {
        const std::string flag(preference::kLegacyPreferencesMigrated);
        for (const auto& [key, value] : old.items()) {
            if (migratedKey(key) && !values.contains(key))
                values[key] = value;
        }
        // Set even when the legacy suite is empty, so every later call returns at the check above
        // without reading the legacy suite again.
        values[flag] = true;
    });
}

nlohmann::json WhatsAppDesktopPreferences::read(const platform::PreferencesStore& suite,
                                                std::string_view key) {
    for (const auto& entry : keyTable()) {
        if (entry.name == key)
            return readAs(suite, key, entry.reading, entry.whenMissing);
    }
    return nullptr;
}

bool WhatsAppDesktopPreferences::boolean(const platform::PreferencesStore& suite, std::string_view key) {
    const auto value = read(suite, key);
    // A value that is not a boolean counts as false, which covers keys outside the table (null).
    return value.is_boolean() && value.get<bool>();
}

std::string WhatsAppDesktopPreferences::string(const platform::PreferencesStore& suite,
                                               std::string_view key) {
    const auto value = read(suite, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// For chat "x", the key "auto.x" is read as a plain boolean. When it is absent, "defaultAuto" from
// the table is used, which itself falls back to true.
bool WhatsAppDesktopPreferences::autoFor(const platform::PreferencesStore& suite, std::string_view chat) {
    if (auto own = suite.boolean(std::string(preference::kAutoPrefix) + std::string(chat)))
        return *own;
    return boolean(suite, preference::kDefaultAuto);
}

std::string WhatsAppDesktopPreferences::languageFor(const platform::PreferencesStore& suite,
                                                    std::string_view chat) {
    // The chat's language is read converted, like "defaultLanguage", so a chat entry stored as
    // another type can still override the default.
    if (auto own = suite.convertedString(std::string(preference::kLanguagePrefix) + std::string(chat)))
        return *own;
    return string(suite, preference::kDefaultLanguage);
}

}  // namespace vexilo::whatsapp
