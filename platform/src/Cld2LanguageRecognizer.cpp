/// \file
/// Language recognition through CLD2. CLD2 names a few languages by ISO 639 codes withdrawn long ago and
/// Chinese by "zh" and "zh-Hant"; callers get the current codes and the script subtags instead.
#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "vexilo/platform/LanguageRecognizer.h"

// CLD2's header uses FILE without including <cstdio>.
// clang-format off
#include <cstdio>
#include <cld2/public/compact_lang_det.h>
// clang-format on

namespace vexilo::platform {
namespace {

/// CLD2's codes that differ from the tags callers expect.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kRenamedCodes{{
    {"iw", "he"},       // Hebrew, withdrawn 1989
    {"jw", "jv"},       // Javanese, withdrawn 2001
    {"zh", "zh-Hans"},  // CLD2's Chinese is the simplified script
}};

std::string currentTag(std::string_view code) {
    const auto renamed = std::find_if(kRenamedCodes.begin(), kRenamedCodes.end(),
                                      [&](const auto& pair) { return pair.first == code; });
    return std::string(renamed == kRenamedCodes.end() ? code : renamed->second);
}

}  // namespace

std::vector<LanguageHypothesis> Cld2LanguageRecognizer::hypotheses(std::string_view text,
                                                                   std::size_t maximum) const {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    std::array<CLD2::Language, 3> languages{};
    std::array<int, 3> percents{};
    std::array<double, 3> scores{};
    int textBytes = 0;
    bool reliable = false;
    int validPrefixBytes = 0;
    // The checking variant answers "unknown" for text that is not UTF-8 instead of reading past a sequence.
    CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), static_cast<int>(text.size()), true, nullptr, 0,
                                            languages.data(), percents.data(), scores.data(), nullptr,
                                            &textBytes, &reliable, &validPrefixBytes);
    std::vector<LanguageHypothesis> found;
    if (!reliable) {
        return found;
    }
    for (std::size_t index = 0; index < languages.size() && found.size() < maximum; ++index) {
        if (languages[index] == CLD2::UNKNOWN_LANGUAGE || percents[index] <= 0) {
            continue;
        }
        found.push_back({currentTag(CLD2::LanguageCode(languages[index])), percents[index] / 100.0});
    }
    return found;
}

}  // namespace vexilo::platform
