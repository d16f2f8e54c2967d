/// \file
/// The text forms the cache's keys are digested from: canonical message identifiers, normalised sent text and
/// the keys that only the cache's own operations build.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vexilo::account::cachekeys {

/// The digest of the parts joined by one NUL character each.
std::string digest(std::initializer_list<std::string_view> parts);
/// The text without leading and trailing Unicode whitespace and newlines.
std::string trimmed(std::string_view text);
/// NFC, CR LF as LF, no-break spaces as spaces, trimmed: two renderings of one sent message agree.
std::string normalisedSentText(std::string_view sent);

std::string transcriptKey(std::string_view messageID);
std::string outgoingListKey(std::string_view chat, std::string_view language, std::string_view sent);
std::string outgoingMessageKey(std::string_view outgoingListKey, std::string_view messageID);

}  // namespace vexilo::account::cachekeys
