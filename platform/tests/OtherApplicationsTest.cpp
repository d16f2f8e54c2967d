// The table of other applications as one table of cases: each column, the identifier's prefix rule both
// ways, case, and our own process.
#include <gtest/gtest.h>

#include "vexilo/platform/OtherApplications.h"

using vexilo::platform::ApplicationProperties;
using vexilo::platform::OtherApplication;

namespace {

// Passed to matches as the caller's own process ID, so that an application reporting this ID can
// be told apart from another process.
constexpr std::int64_t kOwnProcess = 4242;

// Each helper fills exactly one of the first three columns and leaves the others and the process
// ID unset, so each row tests one column alone.
ApplicationProperties withId(std::string id) {
    return {std::move(id), std::nullopt, std::nullopt, std::nullopt};
}
ApplicationProperties withBinary(std::string binary) {
    return {std::nullopt, std::move(binary), std::nullopt, std::nullopt};
}
ApplicationProperties withName(std::string name) {
    return {std::nullopt, std::nullopt, std::move(name), std::nullopt};
}

}  // namespace

TEST(OtherApplications, MatchesAnyColumnExactlyAndTheIdentifierAsAPrefixBeforeADot) {
    struct Case {
        const char* bundle;
        ApplicationProperties properties;
        bool matches;
    };
    // ownWeChat and otherWeChat differ only in process ID: the same identifier must not match when
    // it belongs to our own process, and must match for any other.
    ApplicationProperties ownWeChat = withId("com.tencent.xinWeChat");
    ownWeChat.processId = kOwnProcess;
    ApplicationProperties otherWeChat = ownWeChat;
    otherWeChat.processId = kOwnProcess + 1;
    // The rows show the identifier rule: it matches when equal to a listed identifier or when one
    // is followed by a dot, so com.tencent.WeChat.helper.audio matches, while com.tencent alone
    // and an uppercase copy do not. Binary and name must match exactly, with case, and empty text
    // in every column matches nothing.
    const Case cases[] = {
        {"com.tencent.xinWeChat", withId("com.tencent.xinWeChat"), true},
        {"com.tencent.xinWeChat", withId("com.tencent.WeChat"), true},
        {"com.tencent.xinWeChat", withId("com.tencent.xinWeChat.extension"), true},
        {"com.tencent.xinWeChat", withId("com.tencent.WeChat.helper.audio"), true},
        {"com.tencent.xinWeChat", withId("com.tencent.xinWeChat."), true},
        {"com.tencent.xinWeChat", withId("com.tencent.xinWeChat."), true},
        {"com.tencent.xinWeChat", withId("com.tencent"), false},
        {"com.tencent.xinWeChat", withId("COM.TENCENT.XINWECHAT"), false},
        {"com.tencent.xinWeChat", withBinary("wechat"), true},
        {"com.tencent.xinWeChat", withBinary("WeChat.exe"), true},
        {"com.tencent.xinWeChat", withBinary("WeChat"), false},
        {"com.tencent.xinWeChat", withBinary("wechat.extension"), false},
        {"com.tencent.xinWeChat", withName("WeChat"), true},
        {"com.tencent.xinWeChat", withName("WeChat.exe"), true},
        {"com.tencent.xinWeChat", withName("wechat"), false},
        {"com.tencent.xinWeChat", withName("WhatsApp"), false},
        {"com.tencent.xinWeChat", {}, false},
        {"com.tencent.xinWeChat", {"", "", "", std::nullopt}, false},
        {"com.tencent.xinWeChat", ownWeChat, false},
        {"com.tencent.xinWeChat", otherWeChat, true},
        {"net.whatsapp.WhatsApp", withId("net.whatsapp.WhatsApp"), true},
        {"net.whatsapp.WhatsApp", withId("net.whatsapp.WhatsApp.ShareExtension"), true},
        {"net.whatsapp.WhatsApp", withBinary("whatsapp"), true},
        {"net.whatsapp.WhatsApp", withName("WhatsApp"), true},
        {"net.whatsapp.WhatsApp", withId("com.tencent.xinWeChat"), false},
        {"net.whatsapp.WhatsApp", withBinary("wechat"), false},
        // A bundle outside the table is known by its identifier alone.
        {"org.example.Call", withId("org.example.Call.audio"), true},
        {"org.example.Call", withName("org.example.Call"), false},
    };
    // The failure message prints every column, with - for an unset one, so a failing row can be
    // found.
    for (const Case& row : cases) {
        const auto application = OtherApplication::forBundle(row.bundle);
        EXPECT_EQ(application.matches(row.properties, kOwnProcess), row.matches)
            << row.bundle << " id=" << row.properties.applicationId.value_or("-")
            << " binary=" << row.properties.processBinary.value_or("-")
            << " name=" << row.properties.applicationName.value_or("-");
    }
}

// runsAs compares a process's executable name against the binary column only, exactly and with
// case: WeChat and wechat-helper are refused, and a bundle outside the table has no binary to run
// as.
TEST(OtherApplications, ProcessesRunAsTheBinaryColumn) {
    const auto weChat = OtherApplication::forBundle("com.tencent.xinWeChat");
    EXPECT_TRUE(weChat.runsAs("wechat"));
    EXPECT_TRUE(weChat.runsAs("WeChat.exe"));
    EXPECT_FALSE(weChat.runsAs("WeChat"));
    EXPECT_FALSE(weChat.runsAs("wechat-helper"));
    EXPECT_TRUE(OtherApplication::forBundle("net.whatsapp.WhatsApp").runsAs("whatsapp"));
    EXPECT_FALSE(OtherApplication::forBundle("org.example.Call").runsAs("org.example.Call"));
}
