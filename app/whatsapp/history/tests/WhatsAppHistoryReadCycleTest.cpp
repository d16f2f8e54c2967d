/*
 * Tests one read cycle of the history sidebar through SidebarWorld and its test access. The cycle
 * matches WhatsApp's current chat to a stored chat, publishes rows and status texts, and merges
 * each new snapshot into the translations, errors, transcripts and running jobs kept from the last
 * one. Reads run on queues, so a test starts work with read, tick, choose, set or loadOlder and
 * calls waitForQueues before checking the result. The access object also sets per-message state by
 * hand and calls apply or render directly, with no database read. Tests compare generation and
 * readGeneration before and after a step to tell whether it cancelled translation jobs or forced a
 * new read.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "HistoryNativeLanguageTestAccess.h"
#include "SidebarWorld.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using vexilo::testing::WhatsAppDatabaseBuilder;

namespace {

/// Anna's chat of three incoming text messages.
struct ReadWorld : SidebarWorld {
    // Messages M1 to M3 are incoming, dated 100, 200 and 300, so they sort in stanza order.
    ReadWorld() {
        anna = history.database.addChat({"8613900000001@s.whatsapp.net", "Anna", 3});
        for (int index = 1; index <= 3; ++index) {
            history.database.addMessage({anna, "M" + std::to_string(index),
                                         "message " + std::to_string(index), false, 100.0 * index, 0,
                                         std::nullopt, 0});
        }
    }
    std::int64_t anna = 0;
    ScopedFakeRecognizer recogniser;  ///< answers nothing: no message is in the target language
};

// Collects the translation column of each published turn, in turn order, so a whole page can be
// compared in one expectation.
std::vector<std::string> translations(const WhatsAppHistorySidebar& sidebar) {
    std::vector<std::string> texts;
    for (const auto& turn : sidebar.turns()) {
        texts.push_back(turn.translation);
    }
    return texts;
}

}  // namespace

// A first read publishes three rows, nothing cached, in auto-follow mode. Each turn id joins the
// namespace ID, the hash of the chat's JID and the message id with colons.
TEST(WhatsAppHistoryReadCycle, AReadFillsRowsAndARepeatedReadRepublishesOnlyTheCounts) {
    ReadWorld world;
    world.read("Anna");
    EXPECT_EQ(world.sidebar.status(), "3 条记录 · 0 条缓存 · 自动跟随");
    EXPECT_FALSE(world.sidebar.reading());
    EXPECT_EQ(world.sidebar.count(), 3);
    ASSERT_TRUE(world.sidebar.selected());
    EXPECT_EQ(world.sidebar.selected()->title(), "Anna");
    EXPECT_EQ(translations(world.sidebar), std::vector<std::string>(3, "尚未翻译 · 右键可单条翻译"));
    EXPECT_EQ(world.sidebar.turns()[0].original, "message 1");
    EXPECT_EQ(world.sidebar.turns()[0].speaker, "remote");
    EXPECT_EQ(world.sidebar.turns()[0].id, world.access.namespaceID() + ":" +
                                               vexilo::account::historyHash("8613900000001@s.whatsapp.net") +
                                               ":" + world.access.messages()[0].id());

    // The spies are attached only after the first read, so they count just the signals of the
    // repeated read.
    QSignalSpy status(&world.sidebar, &WhatsAppHistorySidebar::statusChanged);
    QSignalSpy count(&world.sidebar, &WhatsAppHistorySidebar::countChanged);
    QSignalSpy cached(&world.sidebar, &WhatsAppHistorySidebar::cachedCountChanged);
    QSignalSpy turns(&world.sidebar, &WhatsAppHistorySidebar::turnsChanged);
    QSignalSpy working(&world.sidebar, &WhatsAppHistorySidebar::workingChanged);
    QSignalSpy sessions(&world.sidebar, &WhatsAppHistorySidebar::sessionsChanged);
    QSignalSpy selected(&world.sidebar, &WhatsAppHistorySidebar::selectedChanged);
    world.readAgain();
    // A read that finds nothing new emits status, count and cached count once each, and leaves
    // turns, working state, sessions and selection silent.
    EXPECT_EQ((std::vector<qsizetype>{status.count(), count.count(), cached.count(), turns.count(),
                                      working.count(), sessions.count(), selected.count()}),
              (std::vector<qsizetype>{1, 1, 1, 0, 0, 0, 0}));
}

// An unknown name gives no rows, and the sessions list still offers Anna's chat for a manual
// choice. Two chats sharing one name cannot be confirmed automatically.
TEST(WhatsAppHistoryReadCycle, StatusTextsAndAFailedReadKeepingTheRows) {
    ReadWorld world;
    world.read("Nobody");
    EXPECT_EQ(world.sidebar.status(), "未能对应当前会话，请从上方手动选择。");
    EXPECT_TRUE(world.sidebar.turns().empty());
    EXPECT_EQ(world.sidebar.sessions().size(), 1U);

    world.history.database.addChat({"8613900000002@s.whatsapp.net", "Twin", 1});
    world.history.database.addChat({"8613900000003@s.whatsapp.net", "Twin", 2});
    world.read("Twin");
    EXPECT_EQ(world.sidebar.status(), "同名会话无法自动确认，请手动选择；手动模式不会自动跟随。");

    world.read("Anna");
    ASSERT_EQ(world.sidebar.turns().size(), 3U);
    // Dropping the message table makes the next read fail with the schema error, while the rows
    // and count from the earlier read stay on screen.
    world.history.database.execute("DROP TABLE ZWAMESSAGE");
    world.readAgain();
    EXPECT_EQ(world.sidebar.status(), errorDescription(WhatsAppHistoryError::schema));
    EXPECT_EQ(world.sidebar.turns().size(), 3U) << "rows kept";
    EXPECT_EQ(world.sidebar.count(), 3);
}

TEST(WhatsAppHistoryReadCycle, StaleAndParkedReads) {
    ReadWorld world;
    // A read overtaken by a change of the target language is dropped, and the next tick reads at once.
    world.tick(context("Anna"));
    ASSERT_TRUE(world.sidebar.reading());
    // Changing the target language while the first read is still in flight makes that read's
    // result stale, so it is thrown away.
    world.sidebar.set(preference::kHistoryNativeLanguage, "en");
    world.access.waitForQueues();
    EXPECT_TRUE(world.sidebar.turns().empty());
    EXPECT_EQ(world.sidebar.status(), "正在对应当前会话…");
    world.tick(context("Anna"));
    EXPECT_TRUE(world.sidebar.reading()) << "read again without waiting";
    world.access.waitForQueues();
    EXPECT_EQ(world.sidebar.turns().size(), 3U);

    // A read finishing during an open menu is parked, replacing an older parked one, and applied on the first
    // tick after the menu closed.
    world.history.database.addMessage({world.anna, "M4", "message 4", false, 400, 0, std::nullopt, 0});
    // Advancing the clock before the tick lets the tick start a new read that picks up the added
    // M4.
    world.history.clock.advance(2s);
    world.tick(context("Anna"));
    // Parks a result tagged -1 first, so the real result finishing later must replace it rather
    // than sit beside it.
    world.access.deferRead(-1);  // a result of a read that no longer counts
    world.menusOpen = true;
    world.access.waitForQueues();
    EXPECT_TRUE(world.access.hasDeferredRead());
    EXPECT_TRUE(world.sidebar.reading()) << "a parked read is still in flight";
    EXPECT_EQ(world.sidebar.turns().size(), 3U);
    world.tick(context("Anna"));
    EXPECT_EQ(world.sidebar.turns().size(), 3U) << "nothing while the menu is open";
    world.menusOpen = false;
    world.tick(context("Anna"));
    EXPECT_FALSE(world.access.hasDeferredRead());
    EXPECT_EQ(world.sidebar.turns().size(), 4U) << "the newer parked read was applied";
}

// Builds snapshots with the same namespace, sessions and chat so that only the message list
// differs between applies. A is the running job, B has an error and C is the account's own
// message.
TEST(WhatsAppHistoryReadCycle, MergesKeepOnlyWhatStillBelongsToTheSameMessages) {
    ReadWorld world;
    world.read("Anna");
    const auto namespaceID = world.access.namespaceID();
    const auto chat = *world.sidebar.selected();
    auto snapshot = [&](std::vector<WhatsAppHistoryMessage> messages) {
        return WhatsAppHistorySnapshot{.namespaceID = namespaceID,
                                       .sessions = world.sidebar.sessions(),
                                       .selected = chat,
                                       .messages = std::move(messages)};
    };
    const auto a = textMessage(1, "A", "first");
    const auto b = textMessage(2, "B", "second");
    const auto mine = textMessage(3, "C", "mine", true);
    world.access.apply(snapshot({a, b, mine}));
    world.access.translations() = {{a.id(), "一"}, {b.id(), "二"}, {mine.id(), "我的旧译文"}};
    world.access.errors() = {{b.id(), "失败"}};
    world.access.transcripts() = {{a.id(), "known"}};
    world.access.active() = {a.id()};

    // B edited: its entries go and, since A is running, nothing else is cancelled.
    auto edited = b;
    edited.text = "second, edited";
    auto next = snapshot({a, edited, mine});
    next.cached = {{a.id(), "缓存一"}, {edited.id(), "缓存二"}, {mine.id(), "我的缓存"}};
    next.recognized = {{a.id(), "recognised"}};
    const auto generation = world.access.generation();
    world.access.apply(next);
    EXPECT_EQ(world.access.generation(), generation) << "the running job's message is unchanged";
    EXPECT_EQ(world.access.translations(), (std::map<std::string, std::string>{
                                               {a.id(), "一"}, {b.id(), "缓存二"}, {mine.id(), "我的缓存"}}))
        << "running jobs keep theirs, own messages take the cache's, the edited one takes the new cache";
    // B's error was the only one, and it went with the edit.
    EXPECT_TRUE(world.access.errors().empty());
    EXPECT_EQ(world.access.transcripts().at(a.id()), "known") << "recognised texts never replace";

    // The running message edited: every job is cancelled.
    auto editedA = a;
    editedA.text = "first, edited";
    world.access.apply(snapshot({editedA, edited, mine}));
    EXPECT_EQ(world.access.generation(), generation + 1);
    EXPECT_TRUE(world.access.active().empty());
    EXPECT_FALSE(world.access.transcripts().contains(a.id()));

    // Another chat or another database: everything goes.
    for (const auto& [name, change] :
         std::vector<std::pair<std::string, std::function<void(WhatsAppHistorySnapshot&)>>>{
             {"chat", [](auto& s) { s.selected->jid = "other@s.whatsapp.net"; }},
             {"database", [](auto& s) { s.namespaceID = std::string(64, 'f'); }}}) {
        // Every loop pass refills the maps for C. Changing either the chat JID or the namespace ID
        // then clears all three maps.
        world.access.translations() = {{mine.id(), "x"}};
        world.access.errors() = {{mine.id(), "y"}};
        world.access.transcripts() = {{mine.id(), "z"}};
        auto other = snapshot({editedA, edited, mine});
        change(other);
        world.access.apply(other);
        EXPECT_TRUE(world.access.translations().empty()) << name;
        EXPECT_TRUE(world.access.errors().empty()) << name;
        EXPECT_TRUE(world.access.transcripts().empty()) << name;
    }
}

TEST(WhatsAppHistoryReadCycle, RowTexts) {
    ReadWorld world;
    world.read("Anna");
    const auto voice = WhatsAppHistoryMessage{
        .rowID = 10, .stanza = "V", .fromMe = false, .type = 3, .mediaPath = "Media/v.opus"};
    const auto image = WhatsAppHistoryMessage{
        .rowID = 11, .stanza = "I", .fromMe = false, .type = 1, .mediaPath = "Media/i.jpg"};
    const auto foreign = textMessage(12, "F", "Good evening");
    const auto native = textMessage(13, "N", "你好");
    // For each case the sidebar is given one message and a show-original setting. The arrange step
    // sets up the state to test, and the case lists the original and translation texts expected
    // after a render.
    struct Case {
        const char* name;
        WhatsAppHistoryMessage message;
        std::function<void(WhatsAppHistorySidebarTestAccess&, const std::string& id)> arrange;
        bool showOriginal;
        std::string original;
        std::string translation;
    };
    const Case cases[] = {
        {"untranslated text", foreign, nullptr, true, "Good evening", "尚未翻译 · 右键可单条翻译"},
        {"waiting", foreign, [&](auto& a, auto&) { a.setQueue({foreign}); }, true, "Good evening",
         "等待翻译…"},
        {"running", foreign, [](auto& a, auto& id) { a.active() = {id}; }, true, "Good evening", "正在翻译…"},
        {"translated", foreign, [](auto& a, auto& id) { a.translations()[id] = "晚上好"; }, true,
         "Good evening", "晚上好"},
        {"translated, originals off", foreign, [](auto& a, auto& id) { a.translations()[id] = "晚上好"; },
         false, "", "晚上好"},
        {"failed", foreign, [](auto& a, auto& id) { a.errors()[id] = "翻译失败 · 右键可重试"; }, true,
         "Good evening", "翻译失败 · 右键可重试"},
        {"already in the target language, originals off", native,
         [](auto& a, auto& id) { a.translations()[id] = "Hello"; }, false, "你好", ""},
        {"a voice message", voice, nullptr, true, "[语音消息]", "收到的语音 · 右键可识别翻译"},
        {"a voice message being recognised", voice, [](auto& a, auto& id) { a.active() = {id}; }, true,
         "[语音消息]", "正在识别并翻译语音…"},
        {"a voice message with its transcript, running", voice,
         [](auto& a, auto& id) {
             a.active() = {id};
             a.transcripts()[id] = "see you";
         },
         true, "[语音消息]\n识别原文：see you", "正在翻译…"},
        {"a translated voice message, originals off", voice,
         [](auto& a, auto& id) {
             a.transcripts()[id] = "see you";
             a.translations()[id] = "再见";
         },
         false, "", "再见"},
        {"a voice message whose transcript is in the target language", voice,
         [](auto& a, auto& id) {
             a.transcripts()[id] = "再见";
             a.translations()[id] = "bye";
         },
         false, "[语音消息]\n识别原文：再见", ""},
        {"media", image, nullptr, true, image.displayText(), "此类媒体暂不自动翻译"},
        {"media, originals off", image, nullptr, false, "", "此类媒体暂不自动翻译"},
    };
    // Clearing every map and the queue before arranging keeps one case's state from leaking into
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.access.setMessages({c.message});
        world.access.translations().clear();
        world.access.errors().clear();
        world.access.transcripts().clear();
        world.access.active().clear();
        world.access.setQueue({});
        ASSERT_TRUE(world.suite.set(preference::kHistoryShowOriginal, c.showOriginal));
        if (c.arrange) {
            c.arrange(world.access, c.message.id());
        }
        world.access.render();
        ASSERT_EQ(world.sidebar.turns().size(), 1U);
        EXPECT_EQ(world.sidebar.turns()[0].original, c.original);
        EXPECT_EQ(world.sidebar.turns()[0].translation, c.translation);
        // The working flag is true exactly when some job is active or queued.
        EXPECT_EQ(world.sidebar.working(), !world.access.active().empty() || !world.access.queued().empty());
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Date 0 maps to 978,307,200,000 ms, so a date is seconds added to an offset of 978,307,200 s,
    // then times 1000. For example, -978,307,300.5 gives -100.5 s, which is -100,500 ms, and
    // 1.9999 gives 1,999 ms because fractions of a millisecond are dropped. NaN and very large
    // dates map to 0.
    for (const auto& [date, milliseconds] :
         std::vector<std::pair<double, std::int64_t>>{{0, 978'307'200'000},
                                                      {1.9999, 978'307'201'999},
                                                      {-978'307'300.5, -100'500},
                                                      {nan, 0},
                                                      {1e300, 0},
                                                      {9e15, 0},
                                                      {-1e18, 0}}) {
        auto dated = foreign;
        dated.date = date;
        world.access.setMessages({dated});
        world.access.render();
        EXPECT_EQ(world.sidebar.turns()[0].startedMilliseconds, milliseconds) << date;
    }
    EXPECT_EQ(world.sidebar.turns()[0].speaker, "remote");
    world.access.setMessages({textMessage(1, "A", "mine", true)});
    world.access.render();
    // Own messages are spoken by "local" and incoming ones by "remote".
    EXPECT_EQ(world.sidebar.turns()[0].speaker, "local");
}

TEST(WhatsAppHistoryReadCycle, ChoosingAChatByHandAndBack) {
    ReadWorld world;
    const auto bob = world.history.database.addChat({"8613900000009@s.whatsapp.net", "Bob", 9});
    world.history.database.addMessage({bob, "B1", "from Bob", false, 50, 0, std::nullopt, 0});
    world.read("Anna");
    // A dummy translation that choosing another chat must clear.
    world.access.translations()["x"] = "y";
    // Choosing a JID by hand leaves auto-follow. Rows, translations and selection are cleared at
    // once, a read starts, and scroll linking is turned off for the manual chat.
    world.sidebar.choose("8613900000009@s.whatsapp.net");
    EXPECT_EQ(world.sidebar.scrollStatus(), "手动会话不参与滚动联动");
    EXPECT_TRUE(world.sidebar.turns().empty());
    EXPECT_TRUE(world.access.translations().empty());
    EXPECT_FALSE(world.sidebar.selected());
    EXPECT_TRUE(world.sidebar.reading());
    world.access.waitForQueues();
    EXPECT_EQ(world.sidebar.selected()->title(), "Bob");
    EXPECT_EQ(world.sidebar.status(), "1 条记录 · 0 条缓存 · 手动会话");

    // An empty JID goes back to auto-follow, so the next read matches WhatsApp's header again.
    world.sidebar.choose("");
    EXPECT_EQ(world.sidebar.scrollStatus(), "等待当前可见消息对应");
    world.access.waitForQueues();
    EXPECT_EQ(world.sidebar.selected()->title(), "Anna") << "WhatsApp's header decides again";
    EXPECT_EQ(world.sidebar.status(), "3 条记录 · 0 条缓存 · 自动跟随");
}

// Each row lists one preference write and whether it should cancel jobs, drop translations, drop
// errors and force a new read.
TEST(WhatsAppHistoryReadCycle, SetWritesThePreferenceAndAppliesIt) {
    ReadWorld world;
    world.read("Anna");
    int changes = 0;
    world.sidebar.setOnChange([&changes] { ++changes; });
    const auto id = world.access.messages()[0].id();
    struct Case {
        std::string_view key;
        nlohmann::json value;
        bool cancels;
        bool dropsTranslations;
        bool dropsErrors;
        bool forcesRead;
    };
    const Case cases[] = {
        {preference::kHistoryAutoTranslate, true, false, false, false, false},
        {preference::kHistoryAutoTranslate, false, true, false, false, false},
        {preference::kHistoryTranslateIncomingVoice, true, true, false, true, false},
        {preference::kHistoryShowOriginal, false, false, false, false, false},
        {preference::kHistoryFollowScroll, false, false, false, false, false},
        {preference::kHistoryNativeLanguage, "ja", true, true, true, true},
        {preference::kHistorySidebarEnabled, false, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        // Re-enabling the sidebar and waiting before each case undoes the previous case, so each
        // case starts settled, with one translation and one error on the first message.
        world.sidebar.set(preference::kHistorySidebarEnabled, true);
        world.access.waitForQueues();
        world.access.translations()[id] = "译文";
        world.access.errors()[id] = "失败";
        const auto generation = world.access.generation();
        const auto readGeneration = world.access.readGeneration();
        const auto revision = world.sidebar.revision();
        const auto changed = changes;
        world.sidebar.set(c.key, c.value);
        EXPECT_EQ(world.suite.value(c.key), c.value);
        // Every write, whatever the key, bumps revision once and calls the change callback once.
        EXPECT_EQ(world.sidebar.revision(), revision + 1);
        EXPECT_EQ(changes, changed + 1);
        EXPECT_EQ(world.access.generation() > generation, c.cancels);
        EXPECT_EQ(world.access.translations().contains(id), !c.dropsTranslations);
        EXPECT_EQ(world.access.errors().contains(id), !c.dropsErrors);
        EXPECT_EQ(world.access.readGeneration() > readGeneration, c.forcesRead);
    }
    world.sidebar.set(preference::kHistorySidebarEnabled, true);
    world.sidebar.set(preference::kHistoryShowOriginal, true);
    world.access.translations()[id] = "译文";
    world.sidebar.set(preference::kHistoryShowOriginal, false);
    // Turning originals off re-renders immediately, with no read in between.
    EXPECT_EQ(world.sidebar.turns()[0].original, "") << "rendered at once";
}

TEST(WhatsAppHistoryReadCycle, LoadOlderAndRetry) {
    ReadWorld world;
    for (int index = 4; index <= 45; ++index) {
        world.history.database.addMessage(
            {world.anna, "M" + std::to_string(index), "message", false, 100.0 * index, 0, std::nullopt, 0});
    }
    world.read("Anna");
    // The first page holds 40 of the 45 messages.
    EXPECT_EQ(world.sidebar.count(), 40);
    // loadOlder widens the page by 40 and starts a read, which now returns all 45.
    world.sidebar.loadOlder();
    EXPECT_EQ(world.access.pageSize(), 80);
    world.access.waitForQueues();
    EXPECT_EQ(world.sidebar.count(), 45);
    world.sidebar.loadOlder();
    // A page that came back shorter than asked means there is nothing older, so the page size
    // stays.
    EXPECT_EQ(world.access.pageSize(), 80) << "fewer messages than the page: nothing older";

    world.access.setMessages(std::vector<WhatsAppHistoryMessage>(600));
    // With 600 messages the page grows by 40 up to 600 and no further: 520 gives 560, 560 gives
    // 600, and 600 stays 600. The list is reset after each read so the page looks full again.
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{520, 560}, {560, 600}, {600, 600}}) {
        world.access.setPageSize(from);
        world.sidebar.loadOlder();
        EXPECT_EQ(world.access.pageSize(), to) << from;
        world.access.waitForQueues();
        world.access.setMessages(std::vector<WhatsAppHistoryMessage>(600));
    }

    world.access.errors()["1:M1"] = "失败";
    // retry clears all errors and starts a fresh read.
    world.sidebar.retry();
    EXPECT_TRUE(world.access.errors().empty());
    EXPECT_TRUE(world.sidebar.reading());
    world.access.waitForQueues();
}
