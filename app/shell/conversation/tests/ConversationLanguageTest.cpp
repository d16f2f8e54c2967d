/*
 * Checks the conversation-language helpers: the picker's thirteen entries in a fixed tag order,
 * with the first naming the detected language; the language selection read from the settings JSON,
 * which falls back to "auto"; and the window's preferred height for each combination of the three
 * ConversationHeight flags.
 */
#include <gtest/gtest.h>

#include "app/shell/conversation/ConversationLanguage.h"

using namespace vexilo::shell;
using nlohmann::json;

namespace {

TEST(ConversationLanguage, PickerEntriesNameTheDetectedLanguage) {
    struct Case {
        std::optional<std::string> detected;
        const char* first;
    };
    // An absent or empty detection both give the plain entry, and a code without a Chinese name,
    // such as "it", is shown as the code.
    for (const Case& example :
         {Case{std::nullopt, "自动检测"}, Case{"", "自动检测"}, Case{"ja", "自动 · 日语"},
          Case{"it", "自动 · it"}, Case{"th", "自动 · 泰语"}}) {
        const auto entries = languagePickerEntries(example.detected);
        ASSERT_EQ(entries.size(), 13U);
        EXPECT_EQ(entries[0], (LanguagePickerEntry{QString::fromUtf8(example.first), "auto"}));
    }
    std::string codes;
    for (const auto& entry : languagePickerEntries(std::nullopt)) {
        codes += entry.tag + " ";
    }
    EXPECT_EQ(codes, "auto en zh ja ko fr de es pt ru ar vi th ");
    EXPECT_EQ(languagePickerEntries(std::nullopt)[7].text, QStringLiteral("西班牙语"));
}

TEST(ConversationLanguage, TheSelectionIsTheTextSettingOrAuto) {
    EXPECT_EQ(languageSelection(json{{"remote_language", "fr"}}), "fr");
    // A missing key, a non-string or null value, and settings that are not an object all give
    // "auto".
    for (const json& settings : {json::object(), json{{"remote_language", 3}},
                                 json{{"remote_language", nullptr}}, json::array(), json()}) {
        EXPECT_EQ(languageSelection(settings), "auto") << settings.dump();
    }
}

TEST(ConversationLanguage, PreferredHeights) {
    struct Case {
        ConversationHeight state;
        int expected;
    };
    // In every pair that differs only in the third flag, it adds 46 px: 430 to 476 is not such a
    // pair, but 150 to 196 and 760 to 806 are.
    for (const Case& example :
         {Case{{false, false, false}, 430}, Case{{false, true, true}, 476}, Case{{true, false, false}, 150},
          Case{{true, true, false}, 760}, Case{{true, true, true}, 806}, Case{{true, false, true}, 196}}) {
        EXPECT_EQ(example.state.preferred(), example.expected);
    }
}

}  // namespace
