/*
 * Checks the kinds of record the shared translation cache keeps: text entries keyed per target
 * language, voice transcripts found under several renderings of one message identifier, and
 * outgoing lists that lead a sent text back to its original, either within a time window or
 * through a bound message. Each test gets a fresh CacheHome and a cache with default limits on
 * that home's fake clock. Results are read back through the public read methods and, where the
 * stored form matters, by SQL on a second connection through home.scalar or home.connect.
 */
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include "account/cache/CacheKeys.h"
#include "account/cache/tests/CacheTestSupport.h"
#include "vexilo/platform/UnixTime.h"

using namespace std::chrono_literals;
using vexilo::account::SharedTranslationCache;
using vexilo::account::testing::CacheHome;
using Voice = SharedTranslationCache::Voice;

namespace {

class SharedTranslationCacheEntries : public ::testing::Test {
  protected:
    // Turns the fake clock's time into the seconds-as-double form that the outgoing methods take
    // for their created and at arguments.
    double now() const { return vexilo::platform::unixSeconds(home.clock.now()); }

    CacheHome home;
    // Members are initialised in declaration order, so home exists before the cache opens its file
    // inside home's cache folder.
    std::unique_ptr<SharedTranslationCache> cache = home.openCache();
};

}  // namespace

TEST_F(SharedTranslationCacheEntries, TextIsKeptPerTargetLanguage) {
    cache->saveText("你好", "hello", "zh-Hans");
    EXPECT_EQ(cache->readText("hello", "zh-Hans"), "你好");
    // The key holds both the original and the target language, so another language or a different
    // case of the original misses.
    EXPECT_EQ(cache->readText("hello", "ja"), std::nullopt);
    EXPECT_EQ(cache->readText("Hello", "zh-Hans"), std::nullopt);
    // The one stored row carries textKey's rendering of the original and language, not the raw
    // text.
    EXPECT_EQ(home.scalar("SELECT key FROM entries"), SharedTranslationCache::textKey("hello", "zh-Hans"));
}

// Each of these renderings reaches the same record, so the voice key does not depend on the prefix
// or the surrounding spaces, only on the language.
TEST_F(SharedTranslationCacheEntries, VoiceIsFoundUnderEveryRenderingOfItsIdentifier) {
    cache->saveVoice("true_A_B", "hello there", "en", "你好", "zh-Hans");
    const Voice expected{.original = "hello there", .sourceLanguage = "en", .translation = "你好"};
    EXPECT_EQ(cache->readVoice("false_A_B", "zh-Hans"), expected);
    EXPECT_EQ(cache->readVoice("  B ", "zh-Hans"), expected);
    EXPECT_EQ(cache->readVoice("B", "ja"), std::nullopt);
    // readTranscript takes no target language and answers with an empty translation.
    EXPECT_EQ(cache->readTranscript("true_Z_B"),
              (Voice{.original = "hello there", .sourceLanguage = "en", .translation = ""}));
    // saveVoice also stores the translation as a text entry under the transcript's original.
    EXPECT_EQ(cache->readText("hello there", "zh-Hans"), "你好")
        << "the transcript's translation is a text entry";
}

// An absent source language and an empty translation still store the voice record. The empty
// translation adds no text entry, as the last check shows.
TEST_F(SharedTranslationCacheEntries, VoiceWithoutTranslationOrLanguageStillStoresItsRecords) {
    cache->saveVoice("M1", "hello", std::nullopt, "", "fr");
    EXPECT_EQ(cache->readVoice("M1", "fr"),
              (Voice{.original = "hello", .sourceLanguage = std::nullopt, .translation = ""}));
    // The stored JSON leaves the sourceLanguage field out entirely rather than writing null.
    EXPECT_EQ(home.scalar("SELECT value FROM entries WHERE key='" +
                          SharedTranslationCache::voiceKey("M1", "fr") + "'"),
              R"({"original":"hello","translation":""})")
        << "an absent source language is left out";
    EXPECT_EQ(cache->readText("hello", "fr"), std::nullopt);
}

TEST_F(SharedTranslationCacheEntries, VoiceWithAnEmptyCanonicalIdentifierStoresNothing) {
    // Here and for a blank identifier the canonical identifier is empty, so no row is written.
    cache->saveVoice("true_A_", "hello", "en", "salut", "fr");
    cache->saveVoice("  ", "hello", "en", "salut", "fr");
    EXPECT_EQ(home.scalar("SELECT count(*) FROM entries"), "0");
}

TEST_F(SharedTranslationCacheEntries, UndecodableVoiceReadsAsAbsent) {
    cache->saveText("not json", "x", "en");
    // Forges a voice record: a text row with a non-JSON value is renamed to a voice key on a
    // second connection. readVoice must answer nullopt rather than fail.
    ASSERT_TRUE(
        home.connect().execute("UPDATE entries SET key=?", {SharedTranslationCache::voiceKey("M", "en")}));
    EXPECT_EQ(cache->readVoice("M", "en"), std::nullopt);
}

TEST_F(SharedTranslationCacheEntries, OutgoingRenderingsOfOneSentTextShareTheirList) {
    cache->saveOutgoing("bonjour", "hello", "chat", "fr", 0);
    // A trailing line break or no-break space in the sent text still matches, but a space inside
    // the text does not.
    EXPECT_EQ(cache->readOutgoing("hello\r\n", "chat", "fr"), "bonjour");
    EXPECT_EQ(cache->readOutgoing("hello\u00a0", "chat", "fr"), "bonjour");
    EXPECT_EQ(cache->readOutgoing("hello", "other chat", "fr"), std::nullopt);
    EXPECT_EQ(cache->readOutgoing("hel lo", "chat", "fr"), std::nullopt);
    // Each triple leaves one part empty. None of them is stored, nor is an empty original, so the
    // count of 1 shows that only the first list exists.
    const std::array<const char*, 3> incomplete[] = {
        {"", "chat", "fr"}, {"hello", "", "fr"}, {"hello", "chat", ""}};
    for (const auto& [sent, chat, language] : incomplete) {
        cache->saveOutgoing("ignored", sent, chat, language, 0);
    }
    cache->saveOutgoing("", "hello", "chat", "fr", 0);
    EXPECT_EQ(home.scalar("SELECT count(*) FROM entries"), "1");
}

TEST_F(SharedTranslationCacheEntries, OutgoingWindowRunsFrom900SecondsBeforeTo2After) {
    const double at = now();
    // Each record is created at at plus the offset. The window includes both ends: -900 and +2
    // count, while -900.5 and +3 do not.
    const std::pair<double, bool> offsets[] = {
        {-900.5, false}, {-900, true}, {0, true}, {2, true}, {3, false}};
    for (const auto& [offset, candidate] : offsets) {
        const auto sent = "sent " + std::to_string(offset);
        cache->saveOutgoing("original", sent, "chat", "en", 0, at + offset);
        EXPECT_EQ(cache->readOutgoing(sent, "chat", "en", std::nullopt, at).has_value(), candidate) << offset;
        EXPECT_EQ(cache->readOutgoing(sent, "chat", "en"), "original")
            << "without a time every record counts";
    }
}

TEST_F(SharedTranslationCacheEntries, TheLatestCandidateWinsAndTheFirstSavedAmongEqualTimes) {
    const double at = now();
    // "outside" is the latest but lies past the window. "older" is in the window but earlier.
    // "first" and "second" tie at at - 10, and the first saved wins the tie.
    const std::pair<const char*, double> records[] = {
        {"older", at - 100}, {"first", at - 10}, {"second", at - 10}, {"outside", at + 3}};
    for (const auto& [original, created] : records) {
        cache->saveOutgoing(original, "sent", "chat", "en", 0, created);
    }
    EXPECT_EQ(cache->readOutgoing("sent", "chat", "en", std::nullopt, at), "first");
}

TEST_F(SharedTranslationCacheEntries, OutgoingListKeepsThe64LatestRecords) {
    // Created times rise by one second per save, so the list keeps them in creation order. The
    // 65th save pushes out the oldest, leaving "original 2" at the front.
    for (int index = 1; index <= 65; ++index) {
        cache->saveOutgoing("original " + std::to_string(index), "sent", "chat", "en", 0, now() + index);
    }
    const auto list = home.scalar("SELECT value FROM entries");
    const auto parsed = nlohmann::json::parse(list);
    ASSERT_EQ(parsed.size(), 64u);
    EXPECT_EQ(parsed.front()["original"], "original 2");
    EXPECT_EQ(parsed.back()["original"], "original 65");
}

TEST_F(SharedTranslationCacheEntries, OutgoingSaveCarriesTheGenerationGuard) {
    // clear moves the generation from 0 to 1, so a save still tagged 0 is dropped and one tagged 1
    // is kept.
    cache->clear();
    cache->saveOutgoing("stale", "sent", "chat", "en", 0);
    EXPECT_EQ(cache->readOutgoing("sent", "chat", "en"), std::nullopt);
    cache->saveOutgoing("fresh", "sent", "chat", "en", 1);
    EXPECT_EQ(cache->readOutgoing("sent", "chat", "en"), "fresh");
}

TEST_F(SharedTranslationCacheEntries, ReadOutgoingBindsItsAnswerToTheMessage) {
    const double at = now();
    cache->saveOutgoing("first original", "sent", "chat", "en", 0, at);
    // The first read with true_chat_M1 binds that message to the answer it gets.
    EXPECT_EQ(cache->readOutgoing("sent", "chat", "en", "true_chat_M1", at), "first original");
    home.clock.advance(10s);
    cache->saveOutgoing("second original", "sent", "chat", "en", 0, at + 10);
    // At +5000 the time window would exclude both records, yet M1 still gets its bound original.
    EXPECT_EQ(cache->readOutgoing("sent", "chat", "en", "true_chat_M1", at + 5000), "first original")
        << "a bound message is answered without the time window";
    EXPECT_EQ(cache->readOutgoing("sent", "chat", "en", "true_chat_M2", at + 10), "second original");
    // An empty message identifier falls back to the window, which excludes both records at +5000.
    EXPECT_EQ(cache->readOutgoing("sent", "chat", "en", "", at + 5000), std::nullopt);
}

TEST_F(SharedTranslationCacheEntries, BindingNeedsExactlyOneDistinctOriginal) {
    // Two records with the same original count as one distinct original. "one" and "two" make
    // their sent text ambiguous.
    cache->saveOutgoing("same", "sent", "chat", "en", 0);
    cache->saveOutgoing("same", "sent", "chat", "en", 0);
    cache->saveOutgoing("one", "ambiguous", "chat", "en", 0);
    cache->saveOutgoing("two", "ambiguous", "chat", "en", 0);
    EXPECT_TRUE(cache->bindOutgoingMessage("sent", "chat", "true_chat_M", "en", 0));
    EXPECT_FALSE(cache->bindOutgoingMessage("ambiguous", "chat", "true_chat_N", "en", 0));
    EXPECT_FALSE(cache->bindOutgoingMessage("missing", "chat", "true_chat_O", "en", 0));
    EXPECT_FALSE(cache->bindOutgoingMessage("sent", "", "true_chat_M", "en", 0));
    EXPECT_FALSE(cache->bindOutgoingMessage("sent", "chat", "true_chat_", "en", 0));
    // The lookup goes by canonical identifier and language only: a different chat and prefix still
    // find what was bound through true_chat_M.
    EXPECT_EQ(cache->readOutgoingMessage("sent", "false_other_M_x", "en"), "same");
    EXPECT_EQ(cache->readOutgoingMessage("ambiguous", "N", "en"), std::nullopt);
    EXPECT_EQ(cache->readOutgoingMessage("sent", "", "en"), std::nullopt);
}

TEST_F(SharedTranslationCacheEntries, StanzaCopyOutlivesItsEvictedList) {
    // The limit is two entries. Saving the list, binding it (which stores a copy), then saving a
    // text makes three. The clock steps keep access times apart, so the list, being the least
    // recently accessed, is the entry evicted.
    auto small = home.openCache(2);
    small->saveOutgoing("original", "sent", "chat", "en", 0);
    home.clock.advance(1s);
    ASSERT_TRUE(small->bindOutgoingMessage("sent", "chat", "M", "en", 0));
    home.clock.advance(1s);
    small->saveText("v", "other", "en");  // three entries: the list, least recently accessed, goes
    EXPECT_EQ(small->readOutgoing("sent", "chat", "en"), std::nullopt);
    EXPECT_EQ(small->readOutgoingMessage("sent", "M", "en"), "original");
    // The copy keeps the 900-second window, so a read 901 seconds after the save misses.
    EXPECT_EQ(small->readOutgoingMessage("sent", "M", "en", now() + 901), std::nullopt) << "same window rule";
}
