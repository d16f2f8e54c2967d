#include <gtest/gtest.h>

#include <fstream>

#include "JobsWorld.h"
#include "app/whatsapp/history/HistoryTranslationPieces.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using nlohmann::json;

TEST(WhatsAppHistoryJobs, AChatOfThreeMessagesIsTranslatedTwoAtATime) {
    JobsWorld world;
    world.script({{"message 1", {{"waitFor", world.gate("first")}, {"prefix", "译："}}},
                  {"*", {{"waitFor", world.gate("rest")}, {"prefix", "译："}}}});
    world.read("Anna");
    EXPECT_EQ(world.sidebar.status(), "3 条记录 · 0 条缓存 · 自动跟随");
    EXPECT_EQ(world.rowTranslations(), (std::vector<std::string>{"正在翻译…", "正在翻译…", "等待翻译…"}));
    EXPECT_TRUE(world.sidebar.working());
    ASSERT_TRUE(waitUntil([&] { return world.requests().size() == 2; }, std::chrono::seconds(15)));

    const auto session = world.sidebar.selected()->id();
    const auto chat = "desktop-history:" + vexilo::account::historyHash(world.access.namespaceID() + session);
    std::set<std::string> texts;
    for (const auto& request : world.requests()) {
        EXPECT_EQ(request["type"], "translateDesktop");
        EXPECT_EQ(request["chatId"], chat);
        EXPECT_EQ(request["targetLanguage"], "zh");
        EXPECT_EQ(request["originalLanguage"], "zh");
        texts.insert(request["text"].get<std::string>());
    }
    EXPECT_EQ(texts, (std::set<std::string>{"message 1", "message 2"}));

    world.release("first");
    ASSERT_TRUE(waitUntil([&] { return world.requests().size() == 3; }, std::chrono::seconds(15)));
    EXPECT_EQ(world.requests()[2]["text"], "message 3") << "the third starts when the first has finished";
    EXPECT_EQ(world.rowTranslations(), (std::vector<std::string>{"译：message 1", "正在翻译…", "正在翻译…"}));

    world.release("rest");
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(world.rowTranslations(),
              (std::vector<std::string>{"译：message 1", "译：message 2", "译：message 3"}));
    EXPECT_FALSE(world.sidebar.working());
    EXPECT_EQ(world.requests().size(), 3U);
    EXPECT_EQ(world.cached(0), "译：message 1");
    EXPECT_EQ(world.cached(2), "译：message 3");
    ASSERT_EQ(world.captures.size(), 4U) << "the read's, then one per finished message";
    EXPECT_EQ(world.captures.front().first.size(), 3U) << "every loaded message of the chat";
    ASSERT_EQ(world.captures.back().first.size(), 1U);
    const auto& last = world.captures.back().first[0];
    EXPECT_EQ(last.at("translation"), "译：" + last.at("original").get<std::string>());
}

TEST(WhatsAppHistoryJobs, TextsTravelInPiecesOfAtMost12000Bytes) {
    const std::string emoji = "\U0001F600";
    const std::string broken = "\xE4\xBD";  // a scalar's first two bytes only
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"12,000 bytes", std::string(12000, 'a'), {12000}},
        {"12,001 bytes", std::string(12001, 'a'), {12000, 1}},
        {"an emoji that would end at byte 12,001", std::string(11997, 'a') + emoji, {11997, 4}},
        {"an emoji that ends at byte 12,000", std::string(11996, 'a') + emoji + "b", {12000, 1}},
        {"Chinese", repeated("字", 4001), {12000, 3}},
        {"broken bytes are kept", std::string(11999, 'a') + broken, {11999, 2}},
        {"128,000 bytes",
         std::string(128000, 'a'),
         {12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000, 8000}},
    };
    for (const auto& c : cases) {
        const auto pieces = translationPieces(c.text);
        std::vector<std::size_t> sizes;
        std::string joined;
        for (const auto& piece : pieces) {
            sizes.push_back(piece.size());
            joined += piece;
        }
        EXPECT_EQ(sizes, c.sizes) << c.name;
        EXPECT_EQ(joined, c.text) << c.name;
    }

    // A two-piece message whose second piece fails shows the failure, and nothing of the first piece.
    JobsWorld world({std::string(12001, 'a')});
    world.script({{"a", {{"reply", {{"ok", false}, {"error", "服务拒绝"}, {"code", "refused"}}}}},
                  {"*", {{"prefix", "译："}}}});
    world.read("Anna");
    ASSERT_TRUE(world.settle());
    ASSERT_EQ(world.requests().size(), 2U);
    EXPECT_EQ(world.requests()[0]["text"].get<std::string>().size(), 12000U);
    EXPECT_EQ(world.requests()[1]["text"], "a");
    EXPECT_EQ(world.rowTranslations(), std::vector<std::string>{"服务拒绝"});
    EXPECT_TRUE(world.access.translations().empty());
    EXPECT_EQ(world.cached(0), std::nullopt);
}

TEST(WhatsAppHistoryJobs, AnswersAfterTheWorldChangedChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(JobsWorld&)> change;
        bool applied;
    };
    const Case cases[] = {
        {"nothing changed: applied after the menu closed", [](auto&) {}, true},
        {"the target changed by another writer",
         [](auto& w) { ASSERT_TRUE(w.suite.set(preference::kHistoryNativeLanguage, "en")); }, false},
        {"jobs cancelled", [](auto& w) { w.access.cancelJobs(); }, false},
        {"another chat chosen", [](auto& w) { w.sidebar.choose("someone@s.whatsapp.net"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobsWorld world({"message 1"});
        world.script({{"*", {{"waitFor", world.gate("go")}, {"prefix", "译："}}}});
        world.read("Anna");
        ASSERT_TRUE(waitUntil([&] { return world.requests().size() == 1; }, std::chrono::seconds(15)));
        const auto captured = world.captures.size();
        const auto id = world.message(0).id();
        const auto chat = *world.sidebar.selected();
        const auto namespaceID = world.access.namespaceID();
        world.menusOpen = true;
        c.change(world);
        world.release("go");
        ASSERT_TRUE(
            waitUntil([&] { return world.access.deferredTranslations() == 1; }, std::chrono::seconds(15)));
        EXPECT_FALSE(world.access.translations().contains(id)) << "parked while the menu is open";
        world.menusOpen = false;
        world.access.runDeferredTranslations();
        world.access.waitForQueues();
        EXPECT_EQ(world.access.translations().contains(id), c.applied);
        EXPECT_FALSE(world.access.errors().contains(id));
        EXPECT_EQ(world.captures.size() > captured, c.applied);
        auto store = world.history.store();
        EXPECT_EQ(
            store
                .translation({namespaceID, chat.id()},
                             WhatsAppHistoryMessage{.rowID = 1, .stanza = "M1", .text = "message 1"}, "zh")
                .value()
                .has_value(),
            c.applied);
    }
}

TEST(WhatsAppHistoryJobs, PumpDropsWhatChangedAndEnqueueHonoursTheQuota) {
    JobsWorld world({"message 1", "你好"});
    ASSERT_TRUE(world.suite.set(preference::kHistoryAutoTranslate, false));
    world.read("Anna");
    auto edited = world.message(0);
    edited.text = "message 1, before it was edited";
    world.access.setQueue({edited, world.message(1)});
    world.access.pump();
    EXPECT_TRUE(world.access.queued().empty());
    EXPECT_TRUE(world.access.active().empty()) << "an edited and a native-language message are dropped";
    EXPECT_TRUE(world.requests().empty());

    // Without a translation quota nothing is queued, also by hand.
    world.sidebar.setTranslationAvailable(false);
    world.access.errors()[world.message(0).id()] = "失败";
    world.sidebar.translateRow(world.sidebar.turns()[0].id);
    EXPECT_TRUE(world.access.queued().empty());
    EXPECT_FALSE(world.access.errors().contains(world.message(0).id()));
    EXPECT_FALSE(world.access.translations().contains(world.message(0).id()));
    EXPECT_EQ(world.rowTranslations()[0], "尚未翻译 · 右键可单条翻译");
}

TEST(WhatsAppHistoryJobs, TranslatingOneRowByHand) {
    JobsWorld world({"message 1", "message 2"});
    world.history.database.addMessage(
        {world.anna, "IMG", std::nullopt, false, 300, 1, std::string("Media/i.jpg"), 0});
    ASSERT_TRUE(world.suite.set(preference::kHistoryAutoTranslate, false));
    world.script({{"message 1", {{"waitFor", world.gate("first")}, {"prefix", "译："}}},
                  {"*", {{"prefix", "再译："}}}});
    world.read("Anna");
    ASSERT_EQ(world.sidebar.turns().size(), 3U);

    world.sidebar.translateRow(world.sidebar.turns()[2].id);
    EXPECT_EQ(world.sidebar.status(), "目前识别收到的语音、音频附件和文字消息。");
    EXPECT_TRUE(world.access.queued().empty());

    world.sidebar.translateRow(world.sidebar.turns()[0].id);
    ASSERT_TRUE(waitUntil([&] { return world.requests().size() == 1; }, std::chrono::seconds(15)));
    world.sidebar.translateRow(world.sidebar.turns()[0].id);
    EXPECT_TRUE(world.access.queued().empty()) << "running: nothing more";
    EXPECT_EQ(world.access.active().size(), 1U);

    world.access.errors()[world.message(1).id()] = "翻译失败 · 右键可重试";
    world.sidebar.translateRow(world.sidebar.turns()[1].id);
    EXPECT_FALSE(world.access.errors().contains(world.message(1).id()));
    world.release("first");
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(world.rowTranslations(),
              (std::vector<std::string>{"译：message 1", "再译：message 2", "此类媒体暂不自动翻译"}));
    world.sidebar.translateRow("no such row");
    EXPECT_EQ(world.requests().size(), 2U);
}

TEST(WhatsAppHistoryJobs, FailuresEndAsRowTexts) {
    {
        JobsWorld world({"message 1"});
        world.script(
            {{"*", {{"reply", {{"ok", false}, {"error", "额度不足"}, {"code", "quota_exhausted"}}}}}});
        world.read("Anna");
        ASSERT_TRUE(world.settle());
        EXPECT_EQ(world.rowTranslations(), std::vector<std::string>{"额度不足"})
            << "the overlay's failure text";
        EXPECT_FALSE(world.sidebar.working());
    }
    {
        JobsWorld world({"message 1"}, "/nonexistent/host");
        world.history.database.addMessage(
            {world.anna, "V", std::nullopt, false, 200, 3, std::string("Media/v.opus"), 3});
        ASSERT_TRUE(world.suite.set(preference::kHistoryAutoTranslate, false));
        world.read("Anna");
        world.access.transcripts()[world.message(1).id()] = "see you tomorrow";
        world.sidebar.translateRow(world.sidebar.turns()[0].id);
        world.sidebar.translateRow(world.sidebar.turns()[1].id);
        ASSERT_TRUE(world.settle());
        EXPECT_EQ(world.rowTranslations(),
                  (std::vector<std::string>{"翻译失败 · 右键可重试", "语音识别翻译失败 · 右键可重试"}))
            << "another error: the sidebar's own texts";
    }
}

TEST(WhatsAppHistoryJobs, AFailingCacheWriteKeepsTheTranslation) {
    JobsWorld world({"message 1"});
    world.script({{"*", {{"prefix", "译："}}}});
    std::filesystem::create_directories(world.history.cacheFile().parent_path().parent_path());
    std::ofstream(world.history.cacheFile().parent_path()) << "a file where the cache folder belongs";
    world.read("Anna");
    ASSERT_TRUE(world.settle());
    world.access.waitForQueues();
    EXPECT_EQ(world.sidebar.status(), "译文已生成，但缓存写入失败；重启后可能需要重新翻译。");
    EXPECT_EQ(world.rowTranslations(), std::vector<std::string>{"译：message 1"});
}
