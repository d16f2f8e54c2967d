/// \file
/// The JSON values the cache stores: voice results and lists of outgoing originals, and the rules for
/// choosing and appending outgoing records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/cache/SharedTranslationCache.h"

namespace vexilo::account::cacherecords {

using Voice = SharedTranslationCache::Voice;
using UnixSeconds = SharedTranslationCache::UnixSeconds;

struct OutgoingRecord {
    std::string original;
    UnixSeconds created = 0;
};

/// The JSON text, or empty text when it cannot be encoded (text that is not UTF-8).
std::string encodeVoice(const Voice& voice);
std::optional<Voice> decodeVoice(std::string_view json);

std::string encodeOutgoing(const std::vector<OutgoingRecord>& records);
/// Nothing unless the text is a JSON array whose every element has a text "original" and a numeric "created".
std::optional<std::vector<OutgoingRecord>> decodeOutgoing(std::string_view json);

/// The stored list (or a fresh one when `existing` is missing or undecodable) without records created at or
/// before `expiredBefore`, trimmed to make room, with `record` appended, encoded within the value limit.
std::string appendOutgoing(const std::optional<std::string>& existing, OutgoingRecord record,
                           UnixSeconds expiredBefore);

/// The latest original among the records created from `createdAt` − 900 s to `createdAt` + 2 s (all records
/// without `createdAt`); among equal times the earliest in the list.
std::optional<std::string> chooseOriginal(const std::vector<OutgoingRecord>& records,
                                          std::optional<UnixSeconds> createdAt);

}  // namespace vexilo::account::cacherecords
