#include <gtest/gtest.h>

#include "account/cache/SharedTranslationCache.h"
#include "app/whatsapp/history/HistoryText.h"
#include "app/whatsapp/history/WhatsAppHistoryError.h"
#include "app/whatsapp/history/WhatsAppHistoryRecords.h"
#include "app/whatsapp/history/WhatsAppHistoryStore.h"

using namespace vexilo::whatsapp;

namespace {

WhatsAppHistorySession session(std::int64_t rowID, std::string jid, std::string name,
                               std::vector<std::string> aliases = {}) {
    return {rowID, std::move(jid), std::move(name), std::move(aliases)};
}

std::vector<std::int64_t> rowsOf(const std::vector<WhatsAppHistorySession>& sessions) {
    std::vector<std::int64_t> rows;
    for (const auto& s : sessions) {
        rows.push_back(s.rowID);
    }
    return rows;
}

}  // namespace

TEST(WhatsAppHistoryRecords, SessionIdentityTitleAndChoiceLabel) {
    struct Case {
        WhatsAppHistorySession session;
        std::string id, title, label;
    };
    const Case cases[] = {
        {session(7, "", "Anna"), "session:7", "Anna", "Anna \u00B7 #7"},
        {session(8, "8613912345678@s.whatsapp.net", "Bob"), "8613912345678@s.whatsapp.net", "Bob",
         "Bob \u00B7 345678"},
        {session(9, "123@g.us", "", {"Clara", "Other"}), "123@g.us", "Clara", "Clara \u00B7 123"},
        {session(10, "@@4567890@lid", ""), "@@4567890@lid", "@@4567890@lid", "@@4567890@lid \u00B7 567890"},
        {session(11, "@", "Name", {}), "@", "Name", "Name \u00B7 "},
        // Characters, not bytes: the tag keeps whole user-visible characters.
        {session(12, "用户名字很长的@x", "N"), "用户名字很长的@x", "N", "N \u00B7 户名字很长的"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.session.id(), c.id);
        EXPECT_EQ(c.session.title(), c.title);
        EXPECT_EQ(c.session.choiceLabel(), c.label);
    }
}

TEST(WhatsAppHistoryRecords, MessageKindsAndDisplayText) {
    struct Case {
        int type;
        bool fromMe;
        std::string text, mediaPath;
        bool incomingVoice, translatable;
        std::string display;
    };
    const Case cases[] = {
        {0, false, "hello", "", false, true, "hello"},
        {7, true, " link ", "", false, true, " link "},
        {1, false, " \n\u3000", "", false, false, "[非文字消息]"},
        {3, false, "caption", "Media/a.opus", true, false, "[语音消息]"},
        {3, true, "", "Media/a.opus", false, false, "[语音消息]"},
        {3, false, "", "", true, false, "[非文字消息]"},
        {8, false, "", "Media/song.OGG", true, false, "[媒体消息]"},
        {8, false, "file.pdf", "Media/file.pdf", false, true, "file.pdf"},
        {8, true, "", "Media/song.mp3", false, false, "[媒体消息]"},
        {9, false, "text of an unknown kind", "", false, false, "[非文字消息]"},
    };
    for (const auto& c : cases) {
        WhatsAppHistoryMessage message{
            .rowID = 1, .text = c.text, .fromMe = c.fromMe, .type = c.type, .mediaPath = c.mediaPath};
        SCOPED_TRACE(c.type);
        EXPECT_EQ(message.incomingVoice(), c.incomingVoice) << c.mediaPath;
        EXPECT_EQ(message.translatable(), c.translatable);
        EXPECT_EQ(message.displayText(), c.display);
    }
}

TEST(WhatsAppHistoryRecords, IdentityAndSourceHashFollowTheContent) {
    WhatsAppHistoryMessage text{.rowID = 42, .stanza = "ABC", .text = "hi", .type = 0};
    EXPECT_EQ(text.id(), "42:ABC");
    EXPECT_EQ(text.sourceHash(), vexilo::account::historyHash(std::string("0\0hi\0", 5)));
    EXPECT_DOUBLE_EQ(WhatsAppHistoryMessage{.date = 10}.unixDate(), 978307210);

    WhatsAppHistoryMessage voice{.rowID = 1, .type = 3, .mediaPath = "a.opus", .mediaVersion = "5:1.0:9"};
    EXPECT_EQ(voice.sourceHash(), vexilo::account::historyHash(std::string("incoming-voice-v1\0"
                                                                           "3\0a.opus\0"
                                                                           "5:1.0:9",
                                                                           34)));
    auto replaced = voice;
    replaced.mediaVersion = "6:2.0:9";
    EXPECT_NE(replaced.sourceHash(), voice.sourceHash());
    auto edited = text;
    edited.text = "hi!";
    EXPECT_NE(edited.sourceHash(), text.sourceHash());
}

TEST(WhatsAppHistoryRecords, ErrorTexts) {
    EXPECT_EQ(errorDescription(WhatsAppHistoryError::unavailable),
              "无法只读访问 WhatsApp 聊天数据库，请检查文件访问权限。");
    EXPECT_EQ(errorDescription(WhatsAppHistoryError::schema),
              "当前 WhatsApp 数据库结构尚不支持，未读取聊天内容。");
    EXPECT_EQ(errorDescription(WhatsAppHistoryError::busy), "WhatsApp 正在更新聊天记录，稍后重试。");
    EXPECT_EQ(errorDescription(HistoryFailure(WhatsAppHistoryError::cache)), "本地译文缓存暂不可用。");
    EXPECT_EQ(errorDescription(HistoryFailure(std::make_error_code(std::errc::permission_denied))),
              std::make_error_code(std::errc::permission_denied).message());
}

TEST(WhatsAppHistoryResolve, MatchesNamesIgnoringCaseWidthAndSpaces) {
    const std::vector<WhatsAppHistorySession> sessions = {
        session(1, "111@s.whatsapp.net", "Anna Lee"),
        session(2, "222@s.whatsapp.net", " STRASSE ", {"Ｃｌａｒａ"}),
        session(3, "333@g.us", "Family"),
        session(4, "444@s.whatsapp.net", "family"),
        session(5, "555@s.whatsapp.net", "ｶﾀｶﾅ"),
    };
    struct Case {
        std::optional<std::string> header;
        std::vector<std::int64_t> rows;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {"  \n", {}},
        {"anna lee", {1}},
        {"\u3000ANNA LEE\n", {1}},
        {"ａｎｎａ　ｌｅｅ", {1}},
        {"straße", {2}},  // full case folding
        {"clara", {2}},
        {"FAMILY", {3, 4}},
        {"カタカナ", {5}},  // half-width katakana
        {"Ann", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rowsOf(WhatsAppHistoryStore::resolve(c.header, sessions)), c.rows)
            << c.header.value_or("<nil>");
    }
}

TEST(WhatsAppHistoryResolve, FallsBackToThePhoneNumberALabelSpells) {
    const std::vector<WhatsAppHistorySession> sessions = {
        session(1, "8613912345678@s.whatsapp.net", "Someone"),
        session(2, "8613912345678@lid", ""),
        session(3, "12345@s.whatsapp.net", ""),
        session(4, "@8613912345678@s.whatsapp.net", ""),
        session(5, "4915112345678@s.whatsapp.net", "8613912345678"),
        session(6, "4915187654321@s.whatsapp.net", ""),
    };
    struct Case {
        std::string header;
        std::vector<std::int64_t> rows;
    };
    const Case cases[] = {
        {"+86 139-1234-5678", {1, 4}},
        {"(86) 139.1234.5678", {1, 4}},
        {"+86\u00A0139 1234 5678", {1, 4}},
        {"+４９ １５１ ８７６５４３２１", {6}},  // full-width digits count by their value
        {"٤٩١٥١٨٧٦٥٤٣٢١", {6}},                  // as do Arabic-Indic ones
        {"12345", {}},                           // five digits are no phone number
        {"+86 139 1234 567a", {}},
        {"+86:13912345678", {}},
        {"²8613912345678", {}},
        {"8613912345678", {5}},               // a name match wins over the number
        {"８６１３９１２３４５６７８", {5}},  // also one ignoring width
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rowsOf(WhatsAppHistoryStore::resolve(c.header, sessions)), c.rows) << c.header;
    }
}
