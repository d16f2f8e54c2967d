/// \file
/// The host's one table of language codes, the mapping of other spellings onto it, and the guess of a text's
/// language. Every language code the host accepts, stores or passes on is a code of this table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vexilo/platform/LanguageRecognizer.h"

namespace vexilo::browserhost::BrowserLanguages {

/// Code to English name, 93 entries; codes match exactly and case-sensitively (zh_tw and zh-TW are both
/// codes, zh-Hans is not). Safe from any thread.
const std::map<std::string, std::string, std::less<>>& names();

/// Whether `code` is a code of the table, exactly as written.
bool isCode(std::string_view code);

/// The table code for a code or an English language name written some other way ("zh-Hant" → zh, "no" → nb,
/// "fil" → tl, "Japanese" → ja, "en-US" → en), or nothing.
std::optional<std::string> normalize(std::string_view text);

/// The table code of the language `text` is written in, or nothing when it has too few letters (2 with a
/// kana, ideograph or Hangul syllable, else 5), the recogniser is less than 65% sure, or names a language
/// outside the table.
std::optional<std::string> detect(std::string_view text, const platform::LanguageRecognizer& recognizer);

}  // namespace vexilo::browserhost::BrowserLanguages
