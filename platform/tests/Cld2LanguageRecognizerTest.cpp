/// \file
/// The CLD2 recogniser on real sentences, and the tags it reports for CLD2's own codes.
#include <gtest/gtest.h>

#include "vexilo/platform/LanguageRecognizer.h"

namespace vexilo::platform {
namespace {

TEST(Cld2LanguageRecognizer, NamesTheLanguageOfFullSentences) {
    // Chinese is told apart by script: the simplified and traditional forms of one sentence give
    // zh-Hans and zh-Hant.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"今日はとても良い天気なので、公園を散歩しましょう。", "ja"},
        {"오늘 날씨가 정말 좋아서 공원에 산책하러 가요.", "ko"},
        {"今天天气很好，我们一起去公园散步吧。", "zh-Hans"},
        {"今天天氣很好，我們一起去公園散步吧。", "zh-Hant"},
        {"The weather is lovely today, so let's take a walk in the park.", "en"},
        // CLD2 says "iw" and "jw", codes withdrawn from ISO 639.
        {"שלום לכולם, מה שלומכם היום? אני מקווה שהכל טוב אצלכם", "he"},
        {"Aku arep lunga menyang pasar karo ibuku sesuk esuk amarga ana barang sing kudu dituku.", "jv"},
    };
    const Cld2LanguageRecognizer recognizer;
    for (const auto& [text, language] : cases) {
        // Asking for one hypothesis must give exactly one, with a probability between 0.9 and 1.
        const auto found = recognizer.hypotheses(text, 1);
        ASSERT_EQ(found.size(), 1U) << text;
        EXPECT_EQ(found[0].language, language) << text;
        EXPECT_GE(found[0].probability, 0.9) << text;
        EXPECT_LE(found[0].probability, 1.0) << text;
    }
}

TEST(Cld2LanguageRecognizer, GivesNothingWhenItCannotTell) {
    const Cld2LanguageRecognizer recognizer;
    // No text, digits only, words too few to judge, and text that is not valid UTF-8 each give no
    // hypothesis.
    for (const std::string text : {"", "12345 678", "你好", "hello", "The weather\xff is lovely today."}) {
        EXPECT_TRUE(recognizer.hypotheses(text, 3).empty()) << text;
    }
    // Asking for zero hypotheses gives none, even for a sentence the recogniser could name.
    EXPECT_TRUE(recognizer.hypotheses("The weather is lovely today, so let's take a walk.", 0).empty());
}

}  // namespace
}  // namespace vexilo::platform
