/*
 * Tests the JSON form of ConversationEvent with gtest: the exact canonical bytes, strict decoding
 * with a round trip, and all-or-nothing list decoding. Every test starts from one fully populated
 * event. Its text holds non-ASCII characters, a slash and quotes, so the expected string also
 * fixes how those are written.
 */
#include <gtest/gtest.h>

#include "account/outbox/ConversationEvent.h"

using nlohmann::json;
using vexilo::account::ConversationEvent;

namespace {

ConversationEvent event() {
    return ConversationEvent{.conversationId = "c-1",
                             .messageId = "m-1",
                             .title = "张三",
                             .channel = "call",
                             .speaker = "ours",
                             .original = "你好/\"世界\"",
                             .translation = "Hello",
                             .sourceLanguage = "zh",
                             .targetLanguage = "en",
                             .sentAt = 1'700'000'000,
                             .organizationId = "o-1",
                             .confirmed = true};
}

}  // namespace

TEST(ConversationEvent, CanonicalJsonIsCompactWithSortedKeys) {
    // The keys are in code-point order: "channel" precedes "confirmed" because 'h' < 'o', and
    // "confirmed" precedes "conversation_id" because 'f' < 'v'. The slash stays unescaped, and the
    // quotes are escaped with backslashes.
    EXPECT_EQ(
        event().canonicalJson(),
        R"({"channel":"call","confirmed":true,"conversation_id":"c-1","message_id":"m-1",)"
        R"("organization_id":"o-1","original":"你好/\"世界\"","sent_at":1700000000,"source_language":"zh",)"
        R"("speaker":"ours","target_language":"en","title":"张三","translation":"Hello"})");
    auto bare = event();
    bare.sentAt.reset();
    bare.organizationId.reset();
    const auto text = bare.canonicalJson();
    EXPECT_EQ(text.find("sent_at"), std::string::npos) << "absent fields are left out, not null";
    EXPECT_EQ(text.find("organization_id"), std::string::npos);
}

TEST(ConversationEvent, DecodingIsStrictAndRoundTrips) {
    // Parsing the canonical text and decoding it must give back an event equal to the original
    // field by field, through the defaulted operator==.
    EXPECT_EQ(ConversationEvent::fromJson(json::parse(event().canonicalJson())).value(), event());
    json missing = event().toJson();
    missing.erase("confirmed");
    EXPECT_FALSE(ConversationEvent::fromJson(missing));
    json mistyped = event().toJson();
    // A number written as a string is a type error, even though its digits are valid.
    mistyped["sent_at"] = "1700000000";
    EXPECT_FALSE(ConversationEvent::fromJson(mistyped));
    // Null optional fields decode as absent and an unknown key is ignored. By contrast, removing a
    // required key fails decoding.
    json nulls = event().toJson();
    nulls["sent_at"] = nullptr;
    nulls["organization_id"] = nullptr;
    nulls["extra"] = 1;
    const auto decoded = ConversationEvent::fromJson(nulls);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->sentAt);
    EXPECT_FALSE(decoded->organizationId);
}

TEST(ConversationEvent, AListFailsAsAWhole) {
    json list = json::array({event().toJson(), event().toJson()});
    EXPECT_EQ(ConversationEvent::listFromJson(list)->size(), 2u);
    list[1].erase("title");
    EXPECT_FALSE(ConversationEvent::listFromJson(list));
    // A JSON object in place of an array also fails.
    EXPECT_FALSE(ConversationEvent::listFromJson(json::object()));
}
