/// \file
/// The language table, normalisation and detection.
#include "browser-host/BrowserLanguages.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>

#include "common/Letters.h"

namespace vexilo::browserhost::BrowserLanguages {
namespace {

// Order matters: normalize() returns the first English-name match, so "Traditional Chinese" gives
// zh_tw, not zh-TW.
constexpr std::array<std::pair<std::string_view, std::string_view>, 93> kLanguages{{
    {"en", "English"},
    {"zh", "Chinese"},
    {"zh_tw", "Traditional Chinese"},
    {"ru", "Russian"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"es", "Spanish"},
    {"fr", "French"},
    {"pt", "Portuguese"},
    {"de", "German"},
    {"it", "Italian"},
    {"th", "Thai"},
    {"vi", "Vietnamese"},
    {"id", "Indonesian"},
    {"ms", "Malay"},
    {"ar", "Arabic"},
    {"hi", "Hindi"},
    {"he", "Hebrew"},
    {"my", "Burmese"},
    {"ta", "Tamil"},
    {"ur", "Urdu"},
    {"bn", "Bengali"},
    {"pl", "Polish"},
    {"nl", "Dutch"},
    {"ro", "Romanian"},
    {"tr", "Turkish"},
    {"km", "Khmer"},
    {"lo", "Lao"},
    {"yue", "Cantonese"},
    {"cs", "Czech"},
    {"el", "Greek"},
    {"sv", "Swedish"},
    {"hu", "Hungarian"},
    {"da", "Danish"},
    {"fi", "Finnish"},
    {"uk", "Ukrainian"},
    {"bg", "Bulgarian"},
    {"sr", "Serbian"},
    {"te", "Telugu"},
    {"af", "Afrikaans"},
    {"hy", "Armenian"},
    {"as", "Assamese"},
    {"ast", "Asturian"},
    {"eu", "Basque"},
    {"be", "Belarusian"},
    {"bs", "Bosnian"},
    {"ca", "Catalan"},
    {"ceb", "Cebuano"},
    {"hr", "Croatian"},
    {"arz", "Egyptian Arabic"},
    {"et", "Estonian"},
    {"gl", "Galician"},
    {"ka", "Georgian"},
    {"gu", "Gujarati"},
    {"is", "Icelandic"},
    {"jv", "Javanese"},
    {"kn", "Kannada"},
    {"kk", "Kazakh"},
    {"lv", "Latvian"},
    {"lt", "Lithuanian"},
    {"lb", "Luxembourgish"},
    {"mk", "Macedonian"},
    {"mai", "Maithili"},
    {"mt", "Maltese"},
    {"mr", "Marathi"},
    {"acm", "Mesopotamian Arabic"},
    {"ary", "Moroccan Arabic"},
    {"ars", "Najdi Arabic"},
    {"ne", "Nepali"},
    {"az", "North Azerbaijani"},
    {"apc", "North Levantine Arabic"},
    {"uz", "Northern Uzbek"},
    {"nb", "Norwegian Bokmål"},
    {"nn", "Norwegian Nynorsk"},
    {"oc", "Occitan"},
    {"or", "Odia"},
    {"pag", "Pangasinan"},
    {"scn", "Sicilian"},
    {"sd", "Sindhi"},
    {"si", "Sinhala"},
    {"sk", "Slovak"},
    {"sl", "Slovenian"},
    {"ajp", "South Levantine Arabic"},
    {"sw", "Swahili"},
    {"tl", "Tagalog"},
    {"acq", "Ta’izzi-Adeni Arabic"},
    {"sq", "Tosk Albanian"},
    {"aeb", "Tunisian Arabic"},
    {"vec", "Venetian"},
    {"war", "Waray"},
    {"cy", "Welsh"},
    {"fa", "Western Persian"},
    {"zh-TW", "Traditional Chinese"},
}};

/// Below this the recogniser's guess is not taken.
constexpr double kMinimumProbability = 0.65;

/// Full Unicode lower case, so "NORWEGIAN BOKMÅL" finds its name too.
std::string lowerCased(std::string_view text) {
    // The root locale gives language-neutral case mapping, so the result does not depend on the
    // process's locale.
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered;
}

/// Hiragana and katakana, the unified ideographs and the Hangul syllables: scripts whose two letters already
/// say something.
bool isDenseScript(char32_t scalar) {
    // Other blocks, such as ideograph extensions or half-width katakana, fall outside these ranges
    // and do not lower detect()'s threshold.
    return (scalar >= 0x3040 && scalar <= 0x30FF) || (scalar >= 0x4E00 && scalar <= 0x9FFF) ||
           (scalar >= 0xAC00 && scalar <= 0xD7AF);
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& names() {
    // The table is built once, on first call. The language makes this initialisation thread-safe.
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> built;
        for (const auto& [code, name] : kLanguages) {
            built.emplace(code, name);
        }
        return built;
    }();
    return table;
}

bool isCode(std::string_view code) {
    // The lookup is exact and case-sensitive, so "EN" is not a code here.
    return names().find(code) != names().end();
}

std::optional<std::string> normalize(std::string_view text) {
    // Exact codes come first, so "zh-TW" stays as written and is not cut to "zh".
    if (isCode(text)) {
        return std::string(text);
    }
    // Both script subtags map to zh, never to zh_tw.
    if (text == "zh-Hans" || text == "zh-Hant") {
        return "zh";
    }
    if (text == "no") {
        return "nb";
    }
    if (text == "fil") {
        return "tl";
    }
    // Names match without regard to case, so "japanese" gives ja.
    const std::string lowered = lowerCased(text);
    for (const auto& [code, name] : kLanguages) {
        if (lowerCased(name) == lowered) {
            return std::string(code);
        }
    }
    // Leading hyphens are skipped and the text up to the next hyphen is tried. For example,
    // "ZH-TW" lowers to "zh-tw" and gives zh, while "pt_BR" has no hyphen, stays "pt_br" and gives
    // nothing. Empty text or text of only hyphens gives nothing.
    const auto start = lowered.find_first_not_of('-');
    if (start == std::string::npos) {
        return std::nullopt;
    }
    // When no later hyphen exists, npos minus start still reaches the end of the string.
    const std::string first = lowered.substr(start, lowered.find('-', start) - start);
    if (isCode(first)) {
        return first;
    }
    return std::nullopt;
}

std::optional<std::string> detect(std::string_view text, const platform::LanguageRecognizer& recognizer) {
    std::size_t letters = 0;
    bool denseScript = false;
    // A single dense-script code point anywhere in the text lowers the threshold for all of it.
    common::forEachCodePoint(text, [&](char32_t codePoint) {
        if (common::isLetterOrMark(codePoint))
            ++letters;
        denseScript = denseScript || isDenseScript(codePoint);
    });
    // For example, "你好" has two letters with ideographs and passes, "hello" has five and passes,
    // and "hi!" has two with no dense script and fails.
    if (letters < (denseScript ? 2U : 5U)) {
        return std::nullopt;
    }
    // Only the top hypothesis is requested and judged.
    const auto hypotheses = recognizer.hypotheses(text, 1);
    if (hypotheses.empty() || hypotheses.front().probability < kMinimumProbability) {
        return std::nullopt;
    }
    // The recogniser's code is mapped onto the table, and a language outside the table gives
    // nothing.
    return normalize(hypotheses.front().language);
}

}  // namespace vexilo::browserhost::BrowserLanguages
