/// \file
/// JSON forms of the cache's voice results and outgoing lists.
#include "account/cache/CacheRecords.h"

#include <nlohmann/json.hpp>

#include "common/Json.h"

namespace vexilo::account::cacherecords {
namespace {

using Json = nlohmann::json;

// After an append, a stored list holds at most 64 records.
constexpr std::size_t kMaximumOutgoingRecords = 64;
constexpr UnixSeconds kWindowBeforeSeconds = 900;
constexpr UnixSeconds kWindowAfterSeconds = 2;

// The strict handler throws on text that is not UTF-8; the empty result is never stored, because
// saveUnlocked refuses empty values.
std::string encode(const Json& value) {
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return {};
    }
}

std::optional<Json> parse(std::string_view json) {
    // With exceptions off, malformed text gives a discarded value instead of throwing.
    auto parsed = Json::parse(json, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace

std::string encodeVoice(const Voice& voice) {
    Json object{{"original", voice.original}, {"translation", voice.translation}};
    if (voice.sourceLanguage) {
        object["sourceLanguage"] = *voice.sourceLanguage;
    }
    return encode(object);
}

std::optional<Voice> decodeVoice(std::string_view json) {
    const auto parsed = parse(json);
    if (!parsed) {
        return std::nullopt;
    }
    common::RecordReader read(*parsed, "Voice");
    // The designated initialisers follow the declaration order of Voice; failed() is checked once,
    // after all three reads.
    Voice voice{.original = read.string("original"),
                .sourceLanguage = read.optionalString("sourceLanguage"),
                .translation = read.string("translation")};
    if (read.failed()) {
        return std::nullopt;
    }
    return voice;
}

std::string encodeOutgoing(const std::vector<OutgoingRecord>& records) {
    Json list = Json::array();
    for (const auto& record : records) {
        list.push_back({{"original", record.original}, {"created", record.created}});
    }
    return encode(list);
}

std::optional<std::vector<OutgoingRecord>> decodeOutgoing(std::string_view json) {
    const auto parsed = parse(json);
    if (!parsed || !parsed->is_array()) {
        return std::nullopt;
    }
    std::vector<OutgoingRecord> records;
    records.reserve(parsed->size());
    for (const auto& element : *parsed) {
        auto original = common::stringMember(element, "original");
        const auto created = common::numberMember(element, "created");
        // One malformed element rejects the whole list.
        if (!original || !created) {
            return std::nullopt;
        }
        records.push_back({.original = std::move(*original), .created = *created});
    }
    return records;
}

std::string appendOutgoing(const std::optional<std::string>& existing, OutgoingRecord record,
                           UnixSeconds expiredBefore) {
    // An undecodable stored list counts as empty, so it is replaced, not kept.
    auto records = existing ? decodeOutgoing(*existing).value_or(std::vector<OutgoingRecord>{})
                            : std::vector<OutgoingRecord>{};
    // Keeps only records created strictly after `expiredBefore`; the negated test also drops any
    // record whose time compares false, such as NaN.
    std::erase_if(records, [&](const OutgoingRecord& kept) { return !(kept.created > expiredBefore); });
    if (records.size() > kMaximumOutgoingRecords - 1) {
        // Keeps the newest 63 of the list in stored order; for example, 70 records lose the first
        // 7, and the push makes 64.
        records.erase(records.begin(), records.end() - (kMaximumOutgoingRecords - 1));
    }
    records.push_back(std::move(record));
    auto encoded = encodeOutgoing(records);
    // Drops the oldest records until the list fits the value limit, but always keeps the new
    // record; a lone record that is still too long is then refused by saveUnlocked.
    while (encoded.size() > SharedTranslationCache::kMaximumValueBytes && records.size() >= 2) {
        records.erase(records.begin());
        encoded = encodeOutgoing(records);
    }
    return encoded;
}

std::optional<std::string> chooseOriginal(const std::vector<OutgoingRecord>& records,
                                          std::optional<UnixSeconds> createdAt) {
    const OutgoingRecord* chosen = nullptr;
    for (const auto& record : records) {
        // With createdAt 1000 the window is inclusive, 100 through 1002: records at 99 and 1003
        // are skipped.
        if (createdAt && (record.created < *createdAt - kWindowBeforeSeconds ||
                          record.created > *createdAt + kWindowAfterSeconds)) {
            continue;
        }
        // The strict comparison keeps the earlier of two records with equal times.
        if (chosen == nullptr || record.created > chosen->created) {
            chosen = &record;
        }
    }
    if (chosen == nullptr) {
        return std::nullopt;
    }
    return chosen->original;
}

}  // namespace vexilo::account::cacherecords
