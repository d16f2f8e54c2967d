#include <gtest/gtest.h>

#include "HistoryFixture.h"

using namespace vexilo::whatsapp;
using vexilo::whatsapp::testing::HistoryFixture;

namespace {

/// A chat "Anna" with one received text, one text the user sent and one received voice note.
struct FillFixture : HistoryFixture {
    FillFixture() {
        chat = database.addChat({"8613900000001@s.whatsapp.net", "Anna", 1});
        mediaFile("Message/Media/v.opus", 10);
        database.addMessage({chat, "IN1", "hello", false, 100, 0, std::nullopt, 0});
        database.addMessage({chat, "OUT1", "I wrote this", true, 200, 0, std::nullopt, 0});
        database.addMessage({chat, "VOICE1", std::nullopt, false, 300, 3, std::string("Media/v.opus"), 3});
    }

    WhatsAppHistorySnapshot read() {
        auto snapshot = store().read({std::string("Anna"), {}, std::nullopt, 40, "zh"});
        EXPECT_TRUE(snapshot) << errorDescription(snapshot.error());
        return snapshot ? std::move(*snapshot) : WhatsAppHistorySnapshot{};
    }

    WhatsAppHistoryStore::Scope scope() { return {read().namespaceID, "8613900000001@s.whatsapp.net"}; }

    WhatsAppHistoryMessage message(std::size_t index) { return read().messages.at(index); }

    std::int64_t chat = 0;
};

std::optional<std::string> valueAt(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto found = values.find(key);
    return found == values.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace

TEST(WhatsAppHistoryCacheFill, TakesTheSharedCacheBeforeItsOwn) {
    FillFixture fixture;
    auto store = fixture.store();
    const auto received = fixture.message(0);
    ASSERT_TRUE(store.save("自己的", fixture.scope(), received, "zh"));
    fixture.shared->saveText("共享的", "hello", "zh");
    EXPECT_EQ(valueAt(fixture.read().cached, received.id()), "共享的");
}

TEST(WhatsAppHistoryCacheFill, AClearedSharedCacheGetsNoOldResultsBack) {
    FillFixture fixture;
    auto store = fixture.store();
    const auto received = fixture.message(0);
    ASSERT_TRUE(store.save("自己的", fixture.scope(), received, "zh"));
    fixture.shared->clear();
    EXPECT_EQ(valueAt(fixture.read().cached, received.id()), "自己的");
    EXPECT_EQ(fixture.shared->readText("hello", "zh"), std::nullopt);
}

TEST(WhatsAppHistoryCacheFill, WritesOwnResultsBackIntoAFreshSharedCache) {
    FillFixture fixture;
    auto store = fixture.store();
    const auto received = fixture.message(0);
    ASSERT_TRUE(store.save("自己的", fixture.scope(), received, "zh"));
    // A new shared cache (the account's was replaced): generation 0, nothing in it.
    fixture.shared = std::make_shared<vexilo::account::SharedTranslationCache>(
        fixture.folder.path() / "shared-new", vexilo::account::SharedTranslationCache::kDefaultMaximumEntries,
        vexilo::account::SharedTranslationCache::kDefaultMaximumBytes,
        vexilo::account::SharedTranslationCache::kDefaultTtl, fixture.clock);
    EXPECT_EQ(valueAt(fixture.read().cached, received.id()), "自己的");
    EXPECT_EQ(fixture.shared->readText("hello", "zh"), "自己的");
}

TEST(WhatsAppHistoryCacheFill, SentMessagesShowWhatTheUserTyped) {
    FillFixture fixture;
    const auto sent = fixture.message(1);
    ASSERT_TRUE(sent.fromMe);
    // Recorded by the overlay under the chat key of the header label "Anna".
    fixture.shared->saveOutgoing("我写的", "I wrote this", "desktop:" + vexilo::account::historyHash("Anna"),
                                 "zh", 0, sent.unixDate() - 1);
    const auto snapshot = fixture.read();
    EXPECT_EQ(valueAt(snapshot.cached, sent.id()), "我写的");
    EXPECT_EQ(fixture.shared->readText("I wrote this", "zh"), std::nullopt)
        << "an original is not written back";
    EXPECT_EQ(fixture.shared->readOutgoingMessage("I wrote this", sent.id(), "zh", sent.unixDate()),
              std::nullopt)
        << "bound under the message id the read passed, not the stanza";
}

TEST(WhatsAppHistoryCacheFill, VoiceEntriesOfAnotherAudioVersionAreNotTaken) {
    FillFixture fixture;
    const auto voice = fixture.message(2);
    ASSERT_TRUE(voice.incomingVoice());
    ASSERT_NE(voice.mediaVersion, "missing");
    fixture.shared->saveVoice("VOICE1", "spoken", std::nullopt, "说的", "zh");
    auto snapshot = fixture.read();
    EXPECT_EQ(valueAt(snapshot.recognized, voice.id()), "spoken");
    EXPECT_EQ(valueAt(snapshot.cached, voice.id()), "说的");

    // The sidebar copied a result for an earlier version of the audio file: the shared entry is vetoed.
    auto older = voice;
    older.mediaVersion = "1:1.0:1";
    auto store = fixture.store();
    ASSERT_TRUE(store.saveTranscript("old words", fixture.scope(), older));
    ASSERT_TRUE(store.save("旧的", fixture.scope(), older, "zh"));
    snapshot = fixture.read();
    EXPECT_EQ(valueAt(snapshot.recognized, voice.id()), std::nullopt);
    EXPECT_EQ(valueAt(snapshot.cached, voice.id()), std::nullopt);

    // Its own transcript and translation of the current version are found and copied with the version.
    ASSERT_TRUE(store.saveTranscript("new words", fixture.scope(), voice));
    ASSERT_TRUE(store.save("新的", fixture.scope(), voice, "zh"));
    snapshot = fixture.read();
    EXPECT_EQ(valueAt(snapshot.recognized, voice.id()), "new words");
    EXPECT_EQ(valueAt(snapshot.cached, voice.id()), "新的");
    EXPECT_EQ(fixture.shared->readVoice("VOICE1", "zh")->original, "new words");
}
