/// \file
/// The language table, normalisation, and detection's thresholds through a fake recogniser.
#include <gtest/gtest.h>

#include "browser-host/BrowserLanguages.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"

namespace vexilo::browserhost {
namespace {

using platform::FakeLanguageRecognizer;

// Pins the table at 93 entries. "zh_tw" and "zh-TW" are two keys for one language. isCode matches
// only exact keys, so a case change ("EN", "zh-tw"), a script tag, the alias "no" and the empty
// string all fail, even where normalize maps them onto a key.
TEST(BrowserLanguages, TheTableHoldsItsNinetyThreeCodesExactly) {
    const auto& names = BrowserLanguages::names();
    EXPECT_EQ(names.size(), 93U);
    EXPECT_EQ(names.at("acq"), "Ta\u2019izzi-Adeni Arabic");
    EXPECT_EQ(names.at("nb"), "Norwegian Bokm\u00e5l");
    EXPECT_EQ(names.at("zh_tw"), "Traditional Chinese");
    EXPECT_EQ(names.at("zh-TW"), "Traditional Chinese");
    EXPECT_EQ(names.at("fa"), "Western Persian");
    for (const char* notACode : {"zh-Hans", "zh-Hant", "EN", "zh-tw", "no", ""}) {
        EXPECT_FALSE(BrowserLanguages::isCode(notACode)) << notACode;
    }
}

// Each pair is an input and what normalize returns. Exact keys pass unchanged. Case is folded
// ("ZH_TW" to "zh_tw"). A region after a dash is dropped ("pt-BR" to "pt"). Aliases map ("fil" to
// "tl"). English names match in any case. Outer dashes are trimmed ("--ja--" to "ja"). "en_US",
// "und" and empty or dash-only input give nullopt.
TEST(BrowserLanguages, NormalizesOtherSpellingsOntoTheTable) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"en", "en"},
        {"zh_tw", "zh_tw"},
        {"zh-TW", "zh-TW"},
        {"zh-Hans", "zh"},
        {"zh-Hant", "zh"},
        {"no", "nb"},
        {"fil", "tl"},
        {"EN", "en"},
        {"en-US", "en"},
        {"pt-BR", "pt"},
        {"zh-tw", "zh"},
        {"ZH_TW", "zh_tw"},
        {"Japanese", "ja"},
        {"NORWEGIAN BOKM\u00c5L", "nb"},
        {"ta\u2019izzi-adeni arabic", "acq"},
        {"--ja--", "ja"},
        {"en_US", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"und", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(BrowserLanguages::normalize(input), expected) << input;
    }
    // "traditional chinese" is the name of two keys, so either one is accepted rather than pinning
    // which the name lookup returns.
    const auto traditional = BrowserLanguages::normalize("traditional chinese");
    EXPECT_TRUE(traditional == "zh_tw" || traditional == "zh-TW");
}

// detect asks the recogniser only when the text has enough letters. Latin script needs five, and
// two ideographs, Hangul or kana suffice. The top answer must reach 0.65 confidence (0.64 fails)
// and must normalise to a table code, so "und", "xx-Latn" and an empty answer give nullopt.
TEST(BrowserLanguages, DetectsOnlyWithEnoughLettersAndASureRecogniser) {
    struct Case {
        const char* text;
        std::vector<platform::LanguageHypothesis> answer;
        // Whether the recogniser should have been handed the text at all; false where the letter
        // count falls short.
        bool asks;
        std::optional<std::string> detected;
    };
    const std::vector<Case> cases{
        {"word", {{"en", 0.99}}, false, std::nullopt},                // four Latin letters
        {"words", {{"en", 0.99}}, true, "en"},                        // five
        {"1234567890 !!! 😀😀😀", {{"en", 0.99}}, false, std::nullopt},  // no letters at all
        {"a1b2c3d4", {{"en", 0.99}}, false, std::nullopt},            // digits are not letters
        {"你好", {{"zh-Hans", 0.65}}, true, "zh"},                    // two ideographs suffice
        {"你", {{"zh-Hans", 0.99}}, false, std::nullopt},
        {"안녕", {{"ko", 0.9}}, true, "ko"},
        {"ひら", {{"ja", 0.9}}, true, "ja"},
        {"e\u0301e\u0301e", {{"fr", 0.9}}, true, "fr"},  // combining marks count as letters
        {"你好", {{"zh-Hans", 0.64}}, true, std::nullopt},
        {"你好", {{"zh-Hant", 0.8}}, true, "zh"},
        {"hello there", {{"und", 0.99}}, true, std::nullopt},
        {"hello there", {{"xx-Latn", 0.99}}, true, std::nullopt},
        {"hello there", {}, true, std::nullopt},
        {"hello there", {{"en-GB", 0.7}, {"fr", 0.2}}, true, "en"},
    };
    // A fresh fake per case, so texts() shows only this case's request, or nothing when detect
    // stopped at the letter count.
    for (const auto& [text, answer, asks, detected] : cases) {
        FakeLanguageRecognizer recognizer;
        recognizer.answer(answer);
        EXPECT_EQ(BrowserLanguages::detect(text, recognizer), detected) << text;
        EXPECT_EQ(recognizer.texts(), asks ? std::vector<std::string>{text} : std::vector<std::string>{})
            << text;
    }
}

// Uses the real CLD2-backed recogniser; simplified and traditional Chinese sentences both
// normalise to "zh".
TEST(BrowserLanguages, DetectsFullSentencesWithCld2) {
    const platform::Cld2LanguageRecognizer recognizer;
    const std::vector<std::pair<std::string, std::string>> cases{
        {"今日はとても良い天気なので、公園を散歩しましょう。", "ja"},
        {"오늘 날씨가 정말 좋아서 공원에 산책하러 가요.", "ko"},
        {"今天天气很好，我们一起去公园散步吧。", "zh"},
        {"今天天氣很好，我們一起去公園散步吧。", "zh"},
        {"The weather is lovely today, so let's take a walk in the park.", "en"},
    };
    for (const auto& [text, language] : cases) {
        EXPECT_EQ(BrowserLanguages::detect(text, recognizer), language) << text;
    }
}

}  // namespace
}  // namespace vexilo::browserhost
