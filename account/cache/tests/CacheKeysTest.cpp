/*
 * Checks the cache's key derivation against fixed SHA-256-style hex digests of NUL-joined inputs,
 * the trimming and prefix stripping of message identifiers, and the normalisation that lets
 * different renderings of one sent text share a list key. Each key function is a pure function of
 * its arguments, so the tests need no cache file.
 */
#include <gtest/gtest.h>

#include "account/cache/CacheKeys.h"
#include "account/cache/SharedTranslationCache.h"

using vexilo::account::historyHash;
using vexilo::account::SharedTranslationCache;
namespace cachekeys = vexilo::account::cachekeys;

// Expected digests computed independently with Python's hashlib over the NUL-joined texts written beside
// them.
TEST(CacheKeys, MatchIndependentlyComputedDigests) {
    // "text-v1\0zh-Hans\0Hello, world"
    EXPECT_EQ(SharedTranslationCache::textKey("Hello, world", "zh-Hans"),
              "fc8f6a1e5722b2bef2684315e787e70aef888838b9141ce306eb8c64f822457f");
    // "voice-v1\0en\03EB0AB"
    EXPECT_EQ(SharedTranslationCache::voiceKey(" true_111_3EB0AB ", "en"),
              "bf2cca17ba929e58d717e4f079e4eafd70905c69e6e525e15492e4d925dc253b");
    // "voice-v1\0transcript\03EB0AB"
    EXPECT_EQ(cachekeys::transcriptKey("false_222_3EB0AB_333"),
              "ecca10e6b4a681183a57a7149a1fdb4ae36411649197386ba79fc05721c271f7");
    // "outgoing-v1\08613800000000@s.whatsapp.net\0zh\0你好 世界" (sent text normalised)
    const auto listKey = cachekeys::outgoingListKey("8613800000000@s.whatsapp.net", "zh", "  你好 世界\r\n");
    // The list key is kept because the message key below is derived from it rather than from the
    // chat and text again.
    EXPECT_EQ(listKey, "b9247268ba9d4a51dc8e6bb7c7a4e173cab4811e6b2a237295f13c8f9b313cd5");
    // "outgoing-message-v1\0<list key>\0 true_x_ID " (identifier exactly as given)
    EXPECT_EQ(cachekeys::outgoingMessageKey(listKey, " true_x_ID "),
              "64c110bdac61a2a6bcd094a3ed7ea4d35fea3603fe31d81db2ff33576c840ffc");
    // "outgoing-stanza-v1\0en\0ABC\0Café au lait" with a precomposed é
    EXPECT_EQ(SharedTranslationCache::outgoingStanzaKey("Cafe\u0301 au lait\u00a0", " false_1_ABC_2", "en"),
              "b5eb5bdd9164a863dfac8b7f010d4ea2a557dbd7a045272fa1a14e7bbca6ffdd");
    // The account scope form: "https://account.example\0signed-out"
    EXPECT_EQ(historyHash(std::string("https://account.example\0signed-out", 34)),
              "6fa1a4efa51d40d4c8eb2ca25d94a72fbd2e36f7dc09d152c4f841f0f90b38aa");
    // Both spellings must give the same digest for the same input.
    EXPECT_EQ(SharedTranslationCache::hash("abc"), historyHash("abc"));
}

// Only lowercase "true_" and "false_" prefixes with at least two underscores are reduced, to the
// segment after the second underscore and before any third; "true_only" and "TRUE_a_b" pass
// through whole, and "true_a_" reduces to empty.
TEST(CacheKeys, CanonicalMessageID) {
    const std::pair<const char*, const char*> cases[] = {
        {" true_111_3EB0AB ", "3EB0AB"},
        {"false_222_AB_333", "AB"},
        {"true_only", "true_only"},
        {"true__X", "X"},
        {"abc", "abc"},
        {"\n\ttrue_a_b\u3000", "b"},  // Unicode whitespace is trimmed too
        {"true_a_", ""},
        {"   ", ""},
        {"TRUE_a_b", "TRUE_a_b"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(SharedTranslationCache::canonicalMessageID(input), expected) << '"' << input << '"';
    }
}

// Trailing whitespace and line endings, non-breaking spaces, CRLF versus LF and combining versus
// precomposed accents all collapse to one key, while a doubled inner space and a different
// language do not.
TEST(CacheKeys, SentTextRenderingsShareOneKeyButInnerDifferencesDoNot) {
    const auto key = [](const char* sent) { return cachekeys::outgoingListKey("chat", "en", sent); };
    EXPECT_EQ(key("see you\r\n"), key("see you"));
    EXPECT_EQ(key("see you\u00a0"), key("see you"));
    EXPECT_EQ(key("line one\r\nline two"), key("line one\nline two"));
    EXPECT_EQ(key("cre\u0300me"), key("cr\u00e8me"));
    EXPECT_EQ(key("a\u00a0b"), key("a b"));
    EXPECT_NE(key("see  you"), key("see you"));
    EXPECT_NE(cachekeys::outgoingListKey("chat", "en", "x"), cachekeys::outgoingListKey("chat", "de", "x"));
}
