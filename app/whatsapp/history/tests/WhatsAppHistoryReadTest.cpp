#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "HistoryFixture.h"
#include "common/Digest.h"

using namespace vexilo::whatsapp;
using vexilo::testing::ChildProcess;
using vexilo::testing::WhatsAppDatabaseBuilder;
using vexilo::whatsapp::testing::HistoryFixture;

namespace {

using Chat = WhatsAppDatabaseBuilder::Chat;
using Message = WhatsAppDatabaseBuilder::Message;
using Contact = WhatsAppDatabaseBuilder::Contact;

WhatsAppHistoryStore::ReadRequest request(std::optional<std::string> header, int limit = 40) {
    return {std::move(header), {}, std::nullopt, limit, "zh"};
}

std::string fileDigest(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    std::stringstream bytes;
    bytes << input.rdbuf();
    return vexilo::common::sha256Hex(bytes.str());
}

std::vector<std::string> idsOf(const std::vector<WhatsAppHistoryMessage>& messages) {
    std::vector<std::string> ids;
    for (const auto& m : messages) {
        ids.push_back(m.id());
    }
    return ids;
}

/// A sqlite3 process that has run `statement` on `file` and holds what it took until it is killed.
std::unique_ptr<ChildProcess> holding(const std::filesystem::path& file, const std::string& statement) {
    auto process = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/sqlite3", file.string(), statement, ".shell echo held; exec sleep 60"});
    EXPECT_EQ(process->nextLine(std::chrono::seconds(30)), "held") << process->errorOutput();
    return process;
}

}  // namespace

TEST(WhatsAppHistoryRead, ReadsChatsNamesAndTheChosenChatsMessagesOldestFirst) {
    HistoryFixture fixture;
    auto& db = fixture.database;
    const auto anna = db.addChat({"8613900000001@s.whatsapp.net", "Anna P", 100});
    const auto group = db.addChat({"120363000@g.us", "Friends", 300});
    db.addChat({"gone@s.whatsapp.net", "Gone", 400, true});
    const auto lid = db.addChat({"77777@lid", std::nullopt, 200});
    db.addContact({"8613900000001", std::nullopt, "Anna Full", "Anna Shop"});
    db.addContact({"8613900000001@s.whatsapp.net", "77777", "Second", ""});
    db.addMessage({anna, "S1", "first", false, 10, 0, std::nullopt, 0});
    db.addMessage({group, "G1", "elsewhere", false, 11, 0, std::nullopt, 0});
    db.addMessage({anna, "S3", "third", true, 30, 0, std::nullopt, 0});
    db.addMessage({anna, "S2", "second", false, 20, 8, std::string("Media/doc.pdf"), 0});

    auto store = fixture.store();
    const auto snapshot = store.read(request("  anna full "));
    ASSERT_TRUE(snapshot) << errorDescription(snapshot.error());
    EXPECT_EQ(snapshot->namespaceID, vexilo::account::historyHash(db.chatStorage().string() +
                                                                  std::string(1, '\0') + "2B0F4C1E-FIXTURE"));

    ASSERT_EQ(snapshot->sessions.size(), 3U) << "the removed chat is left out";
    EXPECT_EQ(snapshot->sessions[0].rowID, group);
    EXPECT_EQ(snapshot->sessions[1].rowID, lid);
    EXPECT_EQ(snapshot->sessions[2].rowID, anna);
    EXPECT_EQ(snapshot->sessions[0].aliases, std::vector<std::string>{});
    EXPECT_EQ(snapshot->sessions[1].aliases, std::vector<std::string>{"Second"});
    EXPECT_EQ(snapshot->sessions[1].title(), "Second");
    EXPECT_EQ(snapshot->sessions[2].aliases, (std::vector<std::string>{"Anna Full", "Anna Shop", "Second"}));

    ASSERT_TRUE(snapshot->selected);
    EXPECT_EQ(snapshot->selected->rowID, anna);
    EXPECT_FALSE(snapshot->ambiguous);
    EXPECT_EQ(idsOf(snapshot->messages), (std::vector<std::string>{"1:S1", "4:S2", "3:S3"}));
    const auto& second = snapshot->messages[1];
    EXPECT_EQ(second.text, "second");
    EXPECT_EQ(second.type, 8);
    EXPECT_EQ(second.mediaPath, "Media/doc.pdf");
    EXPECT_EQ(second.mediaVersion, "") << "a PDF is no voice message";
    EXPECT_DOUBLE_EQ(second.date, 20);
    EXPECT_TRUE(snapshot->messages[2].fromMe);
}

TEST(WhatsAppHistoryRead, ChoosesOnlyASingleCandidateOrTheManualChoice) {
    HistoryFixture fixture;
    auto& db = fixture.database;
    const auto first = db.addChat({"111111@s.whatsapp.net", "Twin", 1});
    const auto second = db.addChat({"222222@s.whatsapp.net", "Twin", 2});
    const auto solo = db.addChat({"333333@s.whatsapp.net", "Solo", 3});
    struct Case {
        const char* name;
        std::optional<std::string> header;
        std::vector<std::string> candidates;
        std::optional<std::string> manual;
        std::optional<std::int64_t> selected;
        bool ambiguous;
    };
    const Case cases[] = {
        {"two chats of one name", "Twin", {}, std::nullopt, std::nullopt, true},
        {"the same label twice", "Solo", {"solo"}, std::nullopt, solo, false},
        {"a candidate label", "Unknown", {"Solo"}, std::nullopt, solo, false},
        {"header and candidate differ", "Solo", {"Twin"}, std::nullopt, std::nullopt, true},
        {"nothing matches", "Nobody", {}, std::nullopt, std::nullopt, false},
        {"no header", std::nullopt, {}, std::nullopt, std::nullopt, false},
        {"manual among all chats", "Solo", {}, "111111@s.whatsapp.net", first, false},
        {"manual that is gone", "Solo", {}, "999@s.whatsapp.net", std::nullopt, false},
        {"manual gone, labels ambiguous", "Twin", {}, "session:99", std::nullopt, true},
    };
    auto store = fixture.store();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = store.read({c.header, c.candidates, c.manual, 40, "zh"});
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->selected ? std::optional(snapshot->selected->rowID) : std::nullopt, c.selected);
        EXPECT_EQ(snapshot->ambiguous, c.ambiguous);
        EXPECT_EQ(snapshot->sessions.size(), 3U);
        if (!c.selected) {
            EXPECT_TRUE(snapshot->messages.empty());
        }
    }
    (void)second;
}

TEST(WhatsAppHistoryRead, BoundsRowsTextsAndReadsNullsAsEmpty) {
    HistoryFixture fixture;
    auto& db = fixture.database;
    const auto chat = db.addChat({"123456@s.whatsapp.net", "Bounds", 1});
    // 700 messages dated 1..700, then two at the text limit among neighbours, then a row of NULLs.
    db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<700) "
        "INSERT INTO ZWAMESSAGE (ZSTANZAID,ZTEXT,ZISFROMME,ZMESSAGEDATE,ZMESSAGETYPE,ZCHATSESSION) "
        "SELECT 'M'||i,'text '||i,0,i,0," +
        std::to_string(chat) + " FROM n");
    db.execute(
        "INSERT INTO ZWAMESSAGE (Z_PK,ZSTANZAID,ZTEXT,ZISFROMME,ZMESSAGEDATE,ZMESSAGETYPE,ZCHATSESSION) "
        "VALUES "
        "(1001,'EXACT',printf('%.*c',128000,'x'),0,1001,0," +
        std::to_string(chat) +
        "),"
        "(1002,'OVER',printf('%.*c',128001,'x'),0,1002,0," +
        std::to_string(chat) +
        "),"
        "(1003,NULL,NULL,NULL,NULL,NULL," +
        std::to_string(chat) + ")");
    db.execute("UPDATE ZWAMESSAGE SET ZMESSAGEDATE=1003 WHERE Z_PK=1003");  // the NULL row last by date

    auto store = fixture.store();
    struct Case {
        int limit;
        std::size_t count;
    };
    for (const auto& c : {Case{0, 1}, Case{-5, 1}, Case{3, 2}, Case{1000, 599}}) {
        const auto snapshot = store.read(request("Bounds", c.limit));
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->messages.size(), c.count)
            << "limit " << c.limit << ": the 128,001-byte row is skipped";
    }
    const auto snapshot = store.read(request("Bounds", 4));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(idsOf(snapshot->messages), (std::vector<std::string>{"700:M700", "1001:EXACT", "1003:"}));
    EXPECT_EQ(snapshot->messages[1].text.size(), 128000U);
    const auto& nulls = snapshot->messages[2];
    EXPECT_EQ(nulls.text, "");
    EXPECT_EQ(nulls.stanza, "");
    EXPECT_FALSE(nulls.fromMe);
    EXPECT_EQ(nulls.type, 0);
}

TEST(WhatsAppHistoryRead, FingerprintsOnlyIncomingVoiceMessages) {
    HistoryFixture fixture;
    auto& db = fixture.database;
    const auto chat = db.addChat({"123456@s.whatsapp.net", "Voice", 1});
    fixture.mediaFile("Message/Media/in.opus", 5);
    fixture.mediaFile("Message/Media/song.OGG", 7);
    db.addMessage({chat, "V1", std::nullopt, false, 1, 3, std::string("Media/in.opus"), 4.5});
    db.addMessage({chat, "V2", std::nullopt, true, 2, 3, std::string("Media/in.opus"), 4.5});
    db.addMessage({chat, "V3", std::nullopt, false, 3, 8, std::string("Media/song.OGG"), 0});
    db.addMessage({chat, "V4", std::nullopt, false, 4, 3, std::string("Media/lost.opus"), 0});

    auto store = fixture.store();
    const auto snapshot = store.read(request("Voice"));
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->messages.size(), 4U);
    EXPECT_EQ(snapshot->messages[0].mediaVersion, store.mediaFingerprint("Media/in.opus"));
    EXPECT_TRUE(snapshot->messages[0].mediaVersion.starts_with("5:"));
    EXPECT_DOUBLE_EQ(snapshot->messages[0].mediaDuration, 4.5);
    EXPECT_EQ(snapshot->messages[1].mediaVersion, "") << "sent by the user";
    EXPECT_TRUE(snapshot->messages[2].mediaVersion.starts_with("7:"));
    EXPECT_EQ(snapshot->messages[3].mediaVersion, "missing");
}

TEST(WhatsAppHistoryRead, FailsWithTheReadersErrors) {
    struct Case {
        const char* name;
        std::function<void(HistoryFixture&)> arrange;
        WhatsAppHistoryError error;
    };
    const Case cases[] = {
        {"no database", [](auto& f) { std::filesystem::remove(f.database.chatStorage()); },
         WhatsAppHistoryError::unavailable},
        {"no identity", [](auto& f) { f.database.execute("UPDATE Z_METADATA SET Z_UUID=NULL"); },
         WhatsAppHistoryError::schema},
        {"empty identity", [](auto& f) { f.database.execute("DELETE FROM Z_METADATA"); },
         WhatsAppHistoryError::schema},
        {"another layout",
         [](auto& f) { f.database.execute("ALTER TABLE ZWACHATSESSION RENAME COLUMN ZREMOVED TO ZGONE"); },
         WhatsAppHistoryError::schema},
        {"no message table", [](auto& f) { f.database.execute("DROP TABLE ZWAMESSAGE"); },
         WhatsAppHistoryError::schema},
        {"too many chats",
         [](auto& f) {
             f.database.execute(
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20001) "
                 "INSERT INTO ZWACHATSESSION (ZCONTACTJID,ZREMOVED) SELECT i||'@g.us',0 FROM n");
         },
         WhatsAppHistoryError::schema},
        {"too many contacts",
         [](auto& f) {
             f.database.executeOnContacts(
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20001) "
                 "INSERT INTO ZWAADDRESSBOOKCONTACT (ZWHATSAPPID) SELECT i FROM n");
         },
         WhatsAppHistoryError::schema},
        {"unreadable contacts", [](auto& f) { std::filesystem::create_directory(f.database.contacts()); },
         WhatsAppHistoryError::unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryFixture fixture;
        fixture.database.addChat({"123456@s.whatsapp.net", "Chat", 1});
        c.arrange(fixture);
        auto store = fixture.store();
        const auto snapshot = store.read(request("Chat"));
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error(), c.error);
    }
}

TEST(WhatsAppHistoryRead, GarbageFilesGiveAnErrorNotACrash) {
    HistoryFixture fixture;
    std::string bytes(8192, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
    }
    std::ofstream(fixture.database.chatStorage(), std::ios::binary | std::ios::trunc) << bytes;
    auto store = fixture.store();
    const auto snapshot = store.read(request("Chat"));
    ASSERT_FALSE(snapshot);
    EXPECT_NE(snapshot.error(), WhatsAppHistoryError::cache);
}

TEST(WhatsAppHistoryRead, MistypedColumnsReadAsValues) {
    HistoryFixture fixture;
    auto& db = fixture.database;
    db.execute(
        "INSERT INTO ZWACHATSESSION (Z_PK,ZCONTACTJID,ZPARTNERNAME,ZREMOVED,ZLASTMESSAGEDATE) "
        "VALUES (5, 12345678, x'E4BDA0FF', 0, 'late')");
    db.execute(
        "INSERT INTO ZWAMESSAGE (Z_PK,ZSTANZAID,ZTEXT,ZISFROMME,ZMESSAGEDATE,ZMESSAGETYPE,ZCHATSESSION) "
        "VALUES (1, 77, x'61FF62', 'yes', 'soon', 99999999999, 5)");
    auto store = fixture.store();
    const auto snapshot = store.read({std::nullopt, {}, std::string("12345678"), 40, "zh"});
    ASSERT_TRUE(snapshot) << errorDescription(snapshot.error());
    ASSERT_EQ(snapshot->sessions.size(), 1U);
    EXPECT_EQ(snapshot->sessions[0].name, "\xE4\xBD\xA0\xFF") << "bytes that are not UTF-8 stay as they are";
    ASSERT_TRUE(snapshot->selected);
    ASSERT_EQ(snapshot->messages.size(), 1U);
    const auto& message = snapshot->messages[0];
    EXPECT_EQ(message.stanza, "77");
    EXPECT_EQ(message.text,
              "a\xFF"
              "b");
    EXPECT_FALSE(message.fromMe) << "text that is no number reads as 0";
    EXPECT_EQ(message.type, static_cast<std::int32_t>(99999999999LL))
        << "the low 32 bits, as SQLite's int column";
}

TEST(WhatsAppHistoryRead, ABusyDatabaseIsBusyAndTheFileStaysAsItWas) {
    HistoryFixture fixture;
    fixture.database.addChat({"123456@s.whatsapp.net", "Chat", 1});
    const auto before = fileDigest(fixture.database.chatStorage());
    auto store = fixture.store();
    ASSERT_TRUE(store.read(request("Chat")));
    EXPECT_EQ(fileDigest(fixture.database.chatStorage()), before);
    {
        const auto holder =
            holding(fixture.database.chatStorage(), "BEGIN EXCLUSIVE; SELECT 1 FROM ZWACHATSESSION;");
        const auto snapshot = store.read(request("Chat"));
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error(), WhatsAppHistoryError::busy);
    }
    EXPECT_EQ(fileDigest(fixture.database.chatStorage()), before);
}

TEST(WhatsAppHistoryRead, AWriteAheadLogDatabaseReadsDuringAnotherProcesssWrite) {
    HistoryFixture fixture(WhatsAppDatabaseBuilder::Journal::writeAheadLog);
    const auto chat = fixture.database.addChat({"123456@s.whatsapp.net", "Chat", 1});
    fixture.database.addMessage({chat, "A", "committed", false, 1, 0, std::nullopt, 0});
    const auto holder =
        holding(fixture.database.chatStorage(),
                "BEGIN IMMEDIATE; INSERT INTO ZWAMESSAGE (ZTEXT,ZMESSAGEDATE,ZMESSAGETYPE,ZCHATSESSION) "
                "VALUES ('pending',2,0," +
                    std::to_string(chat) + ");");
    auto store = fixture.store();
    const auto snapshot = store.read(request("Chat"));
    ASSERT_TRUE(snapshot) << errorDescription(snapshot.error());
    ASSERT_EQ(snapshot->messages.size(), 1U);
    EXPECT_EQ(snapshot->messages[0].text, "committed");
}

TEST(WhatsAppHistoryRead, TheReadConnectionRefusesWrites) {
    HistoryFixture fixture;
    fixture.database.addChat({"123456@s.whatsapp.net", "Chat", 1});
    auto connection = HistorySQLite::open(fixture.database.chatStorage(), true);
    ASSERT_TRUE(connection);
    const auto none = [](const auto&) { return vexilo::Expected<void, WhatsAppHistoryError>(); };
    const auto write = connection->query("DELETE FROM ZWACHATSESSION", {}, {}, none);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error(), WhatsAppHistoryError::busy);
    EXPECT_FALSE(connection->execute("UPDATE ZWACHATSESSION SET ZPARTNERNAME='x'"));
    EXPECT_EQ(connection->query("SELECT nothing FROM nowhere", {}, {}, none).error(),
              WhatsAppHistoryError::schema);
    int rows = 0;
    ASSERT_TRUE(connection->query("SELECT Z_PK FROM ZWACHATSESSION", {}, {}, [&](const auto&) {
        ++rows;
        return vexilo::Expected<void, WhatsAppHistoryError>();
    }));
    EXPECT_EQ(rows, 1);
}
