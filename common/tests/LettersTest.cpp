#include <gtest/gtest.h>

#include <string>

#include "common/Letters.h"

TEST(Letters, CountsLettersAndMarksOnlyAndSkipsBrokenSequences) {
    const struct {
        std::string text;
        std::size_t letters;
    } cases[] = {
        {"", 0},
        {"abc 123 !?", 3},
        {"e\xCC\x81", 2},   // e + combining acute: a letter and a mark
        {"你好，世界", 4},  // the full-width comma is punctuation
        {"\xFF"
         "a\xE4\xBD"
         "b",
         2},                         // a stray byte and a cut sequence count for nothing
        {"\xF0\x9F\x98\x80 ok", 2},  // an emoji is a symbol
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(vexilo::common::letterCount(entry.text), entry.letters) << entry.text;
    }
}

TEST(Letters, VisitsEveryWellFormedCodePointInOrder) {
    std::u32string seen;
    vexilo::common::forEachCodePoint("a\xFF\xE3\x83\xBB",
                                     [&seen](char32_t codePoint) { seen.push_back(codePoint); });
    EXPECT_EQ(seen, U"a\u30FB") << "the katakana middle dot is visited, though no letter";
}
