/// \file
/// The per-chat target languages of the settings store: a table keyed by the digest of the chat identifier,
/// cleaned of malformed records on every read and bounded to the most recently used chats.
#include <algorithm>
#include <cctype>
#include <vector>

#include "browser-host/BrowserLanguages.h"
#include "browser-host/BrowserSettingsStore.h"
#include "browser-host/RequestLimits.h"
#include "common/Digest.h"
#include "common/Json.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

/// The digest a chat is stored under; the identifier itself is never stored.
Expected<std::string, HostFailure> chatKey(std::string_view chatID) {
    if (chatID.empty() || chatID.size() > kMaximumChatIdBytes) {
        return Unexpected{BrowserProviderError::invalid("无法识别当前聊天，请刷新页面。")};
    }
    return common::sha256Hex(chatID);
}

bool isChatKey(const std::string& key) {
    return key.size() == 64 &&
           std::all_of(key.begin(), key.end(), [](unsigned char digit) { return std::isxdigit(digit) != 0; });
}

bool isLanguageCode(const json& value) {
    return value.is_string() && BrowserLanguages::isCode(value.get_ref<const std::string&>());
}

/// The records of a stored table (of any shape) that can be read, each reduced to its known members.
json cleanedTable(const json& stored) {
    json table = json::object();
    if (!stored.is_object()) {
        return table;
    }
    for (const auto& [key, record] : stored.items()) {
        if (!isChatKey(key) || !record.is_object() || record.empty() ||
            !isLanguageCode(record.value("targetLanguage", json()))) {
            continue;
        }
        const json& mode = record.value("mode", json());
        // The time is kept as written, so a whole number stays one in the file.
        json cleaned{
            {"targetLanguage", record["targetLanguage"]},
            {"mode", mode.is_string() ? mode : json("manual")},
            {"updatedAt", common::numberMember(record, "updatedAt") ? record["updatedAt"] : json(0)}};
        if (isLanguageCode(record.value("detectedLanguage", json()))) {
            cleaned["detectedLanguage"] = record["detectedLanguage"];
        }
        table[key] = std::move(cleaned);
    }
    return table;
}

double updatedAt(const json& record) {
    return common::numberMember(record, "updatedAt").value_or(0);
}

/// A record as the requests see it: the target and the mode only.
json replyForm(const json& record) {
    return {{"targetLanguage", record["targetLanguage"]}, {"mode", record["mode"]}};
}

/// Forgets the least recently used chats beyond the bound, the smaller key first among equal times.
void evictOldest(json& table) {
    if (table.size() <= BrowserSettingsStore::kMaximumChatPreferences) {
        return;
    }
    std::vector<std::pair<double, std::string>> byAge;
    for (const auto& [key, record] : table.items()) {
        byAge.emplace_back(updatedAt(record), key);
    }
    std::sort(byAge.begin(), byAge.end());
    const std::size_t excess = table.size() - BrowserSettingsStore::kMaximumChatPreferences;
    for (std::size_t index = 0; index < excess; ++index) {
        table.erase(byAge[index].second);
    }
}

/// Forgets exactly one chat, the least recently used, when the table is over the bound.
void evictOne(json& table) {
    if (table.size() <= BrowserSettingsStore::kMaximumChatPreferences) {
        return;
    }
    auto oldest = table.begin();
    for (auto record = table.begin(); record != table.end(); ++record) {
        if (updatedAt(*record) < updatedAt(*oldest)) {
            oldest = record;
        }
    }
    table.erase(oldest);
}

}  // namespace

Expected<json, HostFailure> BrowserSettingsStore::readChat(std::string_view chatID) const {
    auto key = chatKey(chatID);
    if (!key) {
        return Unexpected{std::move(key).error()};
    }
    const std::lock_guard guard(lock_);
    const json table = cleanedTable(preferences_.value(kChatLanguagesKey).value_or(json()));
    const auto record = table.find(*key);
    if (record == table.end()) {
        return json{{"targetLanguage", "en"}, {"mode", "auto"}};
    }
    return replyForm(*record);
}

Expected<json, HostFailure> BrowserSettingsStore::saveChatLanguage(std::string_view language,
                                                                   std::string_view chatID) {
    auto key = chatKey(chatID);
    if (!key) {
        return Unexpected{std::move(key).error()};
    }
    if (language != "auto" && !BrowserLanguages::isCode(language)) {
        return Unexpected{BrowserProviderError::invalid("请选择受支持的发送语言。")};
    }
    return changeChatTable([&](json& table) {
        json record{{"mode", language == "auto" ? "auto" : "manual"},
                    {"updatedAt", platform::unixSeconds(clock_.now())}};
        record["targetLanguage"] = language == "auto" ? json("en") : json(language);
        if (const auto previous = table.find(*key);
            previous != table.end() && previous->contains("detectedLanguage")) {
            record["detectedLanguage"] = (*previous)["detectedLanguage"];
            if (language == "auto") {
                record["targetLanguage"] = (*previous)["detectedLanguage"];
            }
        }
        table[*key] = record;
        evictOldest(table);
        return replyForm(record);
    });
}

Expected<json, HostFailure> BrowserSettingsStore::observeChatLanguage(std::string_view text,
                                                                      std::string_view chatID) {
    const auto detected = BrowserLanguages::detect(text, *recognizer_);
    if (!detected) {
        return readChat(chatID);
    }
    auto key = chatKey(chatID);
    if (!key) {
        return Unexpected{std::move(key).error()};
    }
    return changeChatTable([&](json& table) {
        json record = table.value(*key, json{{"targetLanguage", "en"}, {"mode", "auto"}});
        record["detectedLanguage"] = *detected;
        if (record["mode"] == "auto") {
            record["targetLanguage"] = *detected;
        }
        record["updatedAt"] = platform::unixSeconds(clock_.now());
        table[*key] = record;
        evictOne(table);
        return replyForm(record);
    });
}

Expected<json, HostFailure> BrowserSettingsStore::changeChatTable(
    const std::function<json(json& table)>& change) {
    const std::lock_guard guard(lock_);
    json reply;
    auto written = write([&](json& values) {
        // Every write stores the cleaned table, so malformed records go with the next change.
        json table = cleanedTable(values.value(kChatLanguagesKey, json()));
        reply = change(table);
        values[std::string(kChatLanguagesKey)] = std::move(table);
    });
    if (!written) {
        return Unexpected{std::move(written).error()};
    }
    return reply;
}

}  // namespace vexilo::browserhost
