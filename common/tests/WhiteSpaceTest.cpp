/*
 * Checks that trimming and the blank test go by Unicode White_Space, not just ASCII. Bytes that
 * aren't valid UTF-8 must be kept as they are.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/WhiteSpace.h"

using vexilo::common::isBlank;
using vexilo::common::trimmedWhiteSpace;

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAndKeepsOtherBytes) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"\u3000\t Anna \n\u2028", "Anna"},
        {"\u3000 名字\n", "名字"},
        {"\xff  ", "\xff"},
        {" \xff\xfe ", "\xff\xfe"},
        {" \u200B ", "\u200B"},  // a zero-width space is no White_Space
        {"\u00a0\t", ""},
        {"   ", ""},
        {"", ""},
        {" a \u2029b\u0085", "a \u2029b"},  // inner white space stays
    };
    // Trimming stops at the first character that isn't white space from each end, so an invalid
    // byte ends it.
    for (const auto& entry : cases) {
        EXPECT_EQ(trimmedWhiteSpace(entry.text), entry.trimmed) << entry.text;
    }
}

TEST(WhiteSpace, BlankIsNothingButWhiteSpace) {
    for (const std::string blank :
         {"", " \t\r\n\v\f", "\u3000", "\u00a0", "\u2028\u2029", "\u0085\u1680\u2007\u202f"}) {
        EXPECT_TRUE(isBlank(blank)) << blank;
    }
    // Any code point that isn't white space, or any invalid byte, makes the text not blank.
    for (const std::string text : {"\u200B", ".", "\xff", "\u3000字"}) {
        EXPECT_FALSE(isBlank(text)) << text;
    }
}
