#include <gtest/gtest.h>

#include <string>

#include "account/client/PlatformError.h"

using vexilo::account::PlatformError;
using vexilo::account::sanitizeServiceCode;

TEST(PlatformError, KnownCodesHaveTheirTableText) {
    EXPECT_EQ(PlatformError{"team_last_admin"}.errorDescription(),
              "请先设置其他管理员，再取消或移除当前管理员。");
    EXPECT_EQ(PlatformError{"insecure_server"}.errorDescription(),
              "账号服务须使用 HTTPS；本机调试仅允许回环地址。");
    EXPECT_EQ(PlatformError{"translation_provider_failed"}.errorDescription(),
              "翻译服务暂时不可用，本次未扣除文本额度。");
    EXPECT_EQ(PlatformError{"machine_identifier_unavailable"}.errorDescription(),
              "无法读取本机标识，请重新启动 App。");
}

TEST(PlatformError, UnknownCodeShowsAtMostItsFirstSixtyCharacters) {
    const std::string code = std::string(60, 'a') + std::string(10, 'b');
    EXPECT_EQ(PlatformError{code}.errorDescription(), "服务请求失败（" + std::string(60, 'a') + "）。");
    EXPECT_EQ(PlatformError{"Not_In_Table"}.errorDescription(), "服务请求失败（Not_In_Table）。")
        << "lookup is exact, no case folding";
    EXPECT_EQ(PlatformError{""}.errorDescription(), "服务请求失败（）。");
    // Characters are user-perceived characters: 61 two-byte letters keep 60 of them whole.
    std::string accented;
    for (int i = 0; i < 61; ++i) {
        accented += "é";
    }
    EXPECT_EQ(PlatformError{accented}.errorDescription(),
              "服务请求失败（" + accented.substr(0, 120) + "）。");
}

TEST(PlatformError, SanitiserKeepsAsciiLettersDigitsAndUnderscoresUpToEighty) {
    struct Case {
        std::string raw;
        std::string kept;
    };
    const Case cases[] = {
        {"session_expired", "session_expired"},
        {"bad-code here é!", "badcodehere"},
        {"配额不足", ""},
        {"A_9\n\t<script>", "A_9script"},
        {std::string(100, 'x'), std::string(80, 'x')},
        {std::string(79, 'x') + "-" + "yz", std::string(79, 'x') + "y"},
        // A letter with a combining mark is one character, not ASCII: dropped whole.
        {"abc\u0301d", "abd"},
        {"e\u0301_ok", "_ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeServiceCode(c.raw), c.kept) << c.raw;
    }
}
