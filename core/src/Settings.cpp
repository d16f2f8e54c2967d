// The settings record: reading from JSON, validation and both written forms, driven by one field table.
#include "Settings.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "EnumNames.h"
#include "ErrorCodes.h"
#include "JsonRead.h"

namespace vexilo::core {

namespace {

using json = nlohmann::ordered_json;

// These are the codes validate accepts for remote_language besides "auto".
constexpr std::array<std::string_view, 12> kLanguages = {"en", "zh", "ja", "ko", "fr", "de",
                                                         "es", "pt", "ru", "ar", "vi", "th"};
constexpr std::array<std::string_view, 3> kCaptureApps = {"wechat", "whatsapp", "none"};

// A linear search; Count is deduced from the array type.
template <std::size_t Count>
bool contains(const std::array<std::string_view, Count>& values, std::string_view value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Accepts an unsigned integer up to 4294967295 or a non-negative signed integer in that range;
// floats such as 1.0, negative numbers and strings fail.
Result<void> readVersion(std::string_view name, const json& value, std::uint32_t& field) {
    const bool fits = (value.is_number_unsigned() &&
                       value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) ||
                      (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                       value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max());
    if (!fits) {
        return Unexpected(Failure{invalidMember(name, &value, "an integer from 0 to 4294967295")});
    }
    // Reading as uint64 is valid in both accepted cases, because the value was checked to be
    // non-negative, and after the range check the cast cannot truncate.
    field = static_cast<std::uint32_t>(value.get<std::uint64_t>());
    return {};
}

Result<void> readText(std::string_view name, const json& value, std::string& field) {
    if (!value.is_string()) {
        return Unexpected(Failure{invalidMember(name, &value, "a string")});
    }
    field = value.get<std::string>();
    return {};
}

Result<void> readFlag(std::string_view name, const json& value, bool& field) {
    if (!value.is_boolean()) {
        return Unexpected(Failure{invalidMember(name, &value, "true or false")});
    }
    field = value.get<bool>();
    return {};
}

Result<void> readOptionalText(std::string_view name, const json& value, std::optional<std::string>& field) {
    // JSON null clears the field, so "camera_id": null removes a previously chosen camera.
    if (value.is_null()) {
        field.reset();
        return {};
    }
    if (!value.is_string()) {
        return Unexpected(Failure{invalidMember(name, &value, "a string or null")});
    }
    field = value.get<std::string>();
    return {};
}

// On failure the message lists every allowed name, e.g. for Position: one of "full", "lower",
// "cinema".
template <typename Enum, std::size_t Count>
Result<void> readEnum(std::string_view name, const json& value, Enum& field,
                      const std::array<std::string_view, Count>& names) {
    if (value.is_string()) {
        if (auto member = enumFromName<Enum>(value.get_ref<const std::string&>(), names)) {
            field = *member;
            return {};
        }
    }
    // Index 0 appends a space and an opening quote; every later name is preceded by a comma, a
    // space and a quote.
    std::string expected = "one of";
    for (std::size_t index = 0; index < Count; ++index) {
        expected.append(index == 0 ? " \"" : ", \"").append(names[index]).append("\"");
    }
    return Unexpected(Failure{invalidMember(name, &value, expected)});
}

// One row per field, in declared order: its JSON key, how it is read and how it is written.
struct Field {
    // The name is passed to read so that a failure message names the field.
    std::string_view name;
    Result<void> (*read)(std::string_view name, const json& value, Settings& settings);
    void (*write)(JsonWriter& writer, const Settings& settings);
};

// Declared order here is the stored row's order. Each read lambda sets one member; each write
// lambda writes only the value, because the caller has already written the key.
const std::array<Field, 12> kFields = {{
    {"schema_version",
     [](auto name, const json& v, Settings& s) { return readVersion(name, v, s.schemaVersion); },
     [](JsonWriter& w, const Settings& s) { w.unsignedInteger(s.schemaVersion); }},
    {"remote_language",
     [](auto name, const json& v, Settings& s) { return readText(name, v, s.remoteLanguage); },
     [](JsonWriter& w, const Settings& s) { w.string(s.remoteLanguage); }},
    {"show_remote_original",
     [](auto name, const json& v, Settings& s) { return readFlag(name, v, s.showRemoteOriginal); },
     [](JsonWriter& w, const Settings& s) { w.boolean(s.showRemoteOriginal); }},
    {"show_remote_translation",
     [](auto name, const json& v, Settings& s) { return readFlag(name, v, s.showRemoteTranslation); },
     [](JsonWriter& w, const Settings& s) { w.boolean(s.showRemoteTranslation); }},
    {"caption_position",
     [](auto name, const json& v, Settings& s) {
         return readEnum(name, v, s.captionPosition, kPositionNames);
     },
     [](JsonWriter& w, const Settings& s) { w.string(nameOf(s.captionPosition, kPositionNames)); }},
    {"caption_color",
     [](auto name, const json& v, Settings& s) { return readEnum(name, v, s.captionColor, kColorNames); },
     [](JsonWriter& w, const Settings& s) { w.string(nameOf(s.captionColor, kColorNames)); }},
    {"voice_mode",
     [](auto name, const json& v, Settings& s) { return readEnum(name, v, s.voiceMode, kVoiceModeNames); },
     [](JsonWriter& w, const Settings& s) { w.string(nameOf(s.voiceMode, kVoiceModeNames)); }},
    {"voice_destination",
     [](auto name, const json& v, Settings& s) {
         return readEnum(name, v, s.voiceDestination, kVoiceDestinationNames);
     },
     [](JsonWriter& w, const Settings& s) { w.string(nameOf(s.voiceDestination, kVoiceDestinationNames)); }},
    {"voice_style",
     [](auto name, const json& v, Settings& s) { return readEnum(name, v, s.voiceStyle, kVoiceStyleNames); },
     [](JsonWriter& w, const Settings& s) { w.string(nameOf(s.voiceStyle, kVoiceStyleNames)); }},
    {"camera_id", [](auto name, const json& v, Settings& s) { return readOptionalText(name, v, s.cameraId); },
     [](JsonWriter& w, const Settings& s) { w.optionalString(s.cameraId); }},
    {"microphone_id",
     [](auto name, const json& v, Settings& s) { return readOptionalText(name, v, s.microphoneId); },
     [](JsonWriter& w, const Settings& s) { w.optionalString(s.microphoneId); }},
    {"remote_app", [](auto name, const json& v, Settings& s) { return readText(name, v, s.remoteApp); },
     [](JsonWriter& w, const Settings& s) { w.string(s.remoteApp); }},
}};

// The fields in ascending order of their names, as reply objects list them.
const std::array<const Field*, 12> kFieldsByName = [] {
    // Built once at static initialisation; sorting pointers leaves kFields in declared order for
    // the stored row.
    std::array<const Field*, 12> sorted{};
    for (std::size_t index = 0; index < kFields.size(); ++index) {
        sorted[index] = &kFields[index];
    }
    // Gives camera_id first and voice_style last, the order that the writer's Ascending mode
    // checks.
    std::sort(sorted.begin(), sorted.end(), [](const Field* a, const Field* b) { return a->name < b->name; });
    return sorted;
}();

// Returns nullptr for a key outside the table.
const Field* fieldNamed(std::string_view key) {
    const auto found =
        std::find_if(kFields.begin(), kFields.end(), [key](const Field& field) { return field.name == key; });
    return found == kFields.end() ? nullptr : &*found;
}

}  // namespace

// Reading checks only types and enum names, so an object that reads successfully can still hold
// version 2 or language "xx"; this is where such values fail.
Result<void> Settings::validate() const {
    if (schemaVersion != 1) {
        return Unexpected(Failure{std::string(errors::kUnsupportedSettingsVersion)});
    }
    // The comparison is case-sensitive, so "EN" fails.
    if (remoteLanguage != "auto" && !contains(kLanguages, remoteLanguage)) {
        return Unexpected(Failure{std::string(errors::kUnsupportedLanguage)});
    }
    if (!contains(kCaptureApps, remoteApp)) {
        return Unexpected(Failure{std::string(errors::kUnsupportedCaptureApp)});
    }
    return {};
}

Result<Settings> Settings::fromJson(const json& value) {
    if (!value.is_object()) {
        return Unexpected(
            Failure{"invalid settings: found " + describeValue(value) + ", expected a settings object"});
    }
    // Members are read in the object's own order, so the first bad one as written is the one reported.
    Settings settings;
    // Unknown keys are skipped and absent fields keep their defaults, so an empty object reads as
    // defaults().
    for (const auto& [key, member] : value.items()) {
        const Field* field = fieldNamed(key);
        if (field == nullptr) {
            continue;
        }
        // The first failing member ends the reading, and its failure is returned unchanged.
        if (auto read = field->read(field->name, member, settings); !read.hasValue()) {
            return Unexpected(read.error());
        }
    }
    return settings;
}

Result<Settings> Settings::fromStoredText(std::string_view text) {
    // The parsed object merges a repeated key into one member; only the parser callback sees every
    // occurrence.
    std::set<std::string, std::less<>> seenFields;
    // Only the first repeated field is recorded.
    std::optional<std::string> repeated;
    const json::parser_callback_t noteRepeatedField = [&](int depth, json::parse_event_t event,
                                                          json& parsed) {
        // Only keys of the top-level object are counted, and keys outside the field table are
        // ignored even when repeated.
        if (event == json::parse_event_t::key && depth == 1 && !repeated) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (fieldNamed(key) != nullptr && !seenFields.insert(key).second) {
                repeated = key;
            }
        }
        // Returning true keeps every value, so the parsed result is the same as without a
        // callback.
        return true;
    };
    json value;
    try {
        value = json::parse(text, noteRepeatedField);
    } catch (const json::parse_error& error) {
        return Unexpected(Failure{error.what()});
    }
    // Repeats are reported only once the whole text has parsed, so a syntax error takes precedence
    // over a duplicate field.
    if (repeated) {
        return Unexpected(Failure{"invalid settings: duplicate field \"" + *repeated + "\""});
    }
    // The member types and enum names are checked next; validate is not called here.
    return fromJson(value);
}

std::string Settings::toStoredText() const {
    // AsWritten turns off the writer's ascending-key check, because the row keeps declared order.
    JsonWriter writer(JsonWriter::MemberOrder::AsWritten);
    writer.beginObject();
    for (const Field& field : kFields) {
        // key returns the writer, so each write lambda appends its value right after its key.
        field.write(writer.key(field.name), *this);
    }
    writer.endObject();
    return writer.take();
}

void Settings::writeJson(JsonWriter& writer) const {
    writer.beginObject();
    // The stored row and the snapshot use the same write lambdas and differ only in order, so a
    // value is formatted the same way in both.
    for (const Field* field : kFieldsByName) {
        field->write(writer.key(field->name), *this);
    }
    writer.endObject();
}

}  // namespace vexilo::core
