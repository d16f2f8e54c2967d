/*
 * Covers the cache file and its limits: folder and file permissions, the indexes used by expiry
 * and eviction, numeric storage of times, the generation that clear advances, leases and their
 * expiry, the entry and byte limits with least-recently-accessed eviction, refresh of access
 * times, time to live, the value-size cap, and a cache whose folder cannot be made. Each test
 * builds its own CacheHome, so times change only through clock.advance. Several caches opened from
 * one home share one file, and stored state is inspected with SQL on a second connection.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "account/cache/tests/CacheTestSupport.h"

using namespace std::chrono_literals;
using vexilo::account::SharedTranslationCache;
using vexilo::account::testing::CacheHome;
using vexilo::testing::modeOf;

namespace {

std::string key(int number) {
    // The text key for a number used as the original in "en", for querying rows directly.
    return SharedTranslationCache::textKey(std::to_string(number), "en");
}

}  // namespace

TEST(SharedTranslationCache, CreatesAPrivateFolderAndFileWithTheSchema) {
    CacheHome home;
    ::umask(0);  // the file and folder must be private whatever the umask
    home.openCache();
    EXPECT_EQ(modeOf(home.cacheDirectory()), 0700u);
    EXPECT_EQ(modeOf(home.cacheFile()), 0600u);
    // A new file starts at generation 0 with three tables and the rollback journal in delete mode.
    EXPECT_EQ(home.scalar("SELECT generation FROM metadata WHERE id=1"), "0");
    EXPECT_EQ(home.scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('entries','metadata','leases')"),
              "3");
    EXPECT_EQ(home.scalar("PRAGMA journal_mode"), "delete");
}

TEST(SharedTranslationCache, ExpiryAndEvictionsFindTheirRowsByIndexEvenInAFileMadeWithoutThem) {
    CacheHome home;
    home.openCache()->saveText("hallo", "hello", "de");
    {
        auto earlier = home.connect();
        // Removes both indexes from an existing file. Reopening must create them again.
        ASSERT_TRUE(earlier.execute("DROP INDEX entries_created"));
        ASSERT_TRUE(earlier.execute("DROP INDEX entries_accessed"));
    }
    auto cache = home.openCache();
    const auto plan = [&](const std::string& query) {
        auto connection = home.connect();
        // Column 3 of EXPLAIN QUERY PLAN holds the detail text that names the index in use.
        auto statement = connection.prepare("EXPLAIN QUERY PLAN " + query);
        std::string details;
        if (!statement) {
            return details;
        }
        for (auto row = statement->step(); row && *row; row = statement->step()) {
            details += std::string(statement->text(3)) + ";";
        }
        return details;
    };
    EXPECT_NE(plan("DELETE FROM entries WHERE created < 0").find("USING INDEX entries_created"),
              std::string::npos);
    EXPECT_NE(
        plan("SELECT key FROM entries ORDER BY accessed ASC LIMIT 1").find("USING INDEX entries_accessed"),
        std::string::npos);
    // Reopening keeps the row saved before the indexes were dropped.
    EXPECT_EQ(cache->readText("hello", "de"), "hallo");
}

TEST(SharedTranslationCache, NarrowsAnExistingFolderAndFile) {
    CacheHome home;
    std::filesystem::create_directories(home.cacheDirectory());
    // A pre-existing 0755 folder and an empty 0644 file must both be narrowed.
    std::filesystem::permissions(home.cacheDirectory(), std::filesystem::perms(0755));
    std::ofstream(home.cacheFile()).close();
    std::filesystem::permissions(home.cacheFile(), std::filesystem::perms(0644));
    auto cache = home.openCache();
    EXPECT_EQ(modeOf(home.cacheDirectory()), 0700u);
    EXPECT_EQ(modeOf(home.cacheFile()), 0600u);
    cache->saveText("hallo", "hello", "de");
    EXPECT_EQ(cache->readText("hello", "de"), "hallo") << "an existing empty file becomes the database";
}

TEST(SharedTranslationCache, StoresTimesAndGenerationsAsNumbers) {
    CacheHome home;
    auto cache = home.openCache();
    cache->saveText("hola", "hello", "es");
    ASSERT_TRUE(cache->claim("k"));
    // Times are stored as REAL.
    EXPECT_EQ(home.scalar("SELECT typeof(accessed) || typeof(created) FROM entries"), "realreal");
    EXPECT_EQ(home.scalar("SELECT typeof(expires) FROM leases"), "real");
    // created is the fake clock's time at the save.
    EXPECT_EQ(home.scalar("SELECT created FROM entries"), "1700000000.0");
    // With the default duration, the lease expires 90 seconds after the claim: 1700000090.0 −
    // 1700000000.0.
    EXPECT_EQ(home.scalar("SELECT expires FROM leases"), "1700000090.0");
}

TEST(SharedTranslationCache, ClearAdvancesTheGenerationAndDropsEntriesAndLeases) {
    CacheHome home;
    auto cache = home.openCache();
    auto other = home.openCache();
    cache->saveText("hola", "hello", "es");
    const auto lease = cache->claim("k");
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->generation, 0);

    // A clear through another instance is seen by the first one: its generation reads 1 and its
    // entries and leases are gone.
    other->clear();
    EXPECT_EQ(cache->generation(), 1);
    EXPECT_EQ(cache->readText("hello", "es"), std::nullopt);
    EXPECT_EQ(home.scalar("SELECT count(*) FROM leases"), "0");

    // The save is tagged with the generation from before the clear, so it is dropped.
    cache->saveText("hola", "hello", "es", lease->generation);
    EXPECT_EQ(cache->readText("hello", "es"), std::nullopt) << "a result from before the clear is dropped";
    cache->release(*lease);  // does nothing, and must not disturb a new owner
    const auto next = other->claim("k");
    ASSERT_TRUE(next);
    // A claim after the clear carries generation 1, and a save tagged with it is kept.
    EXPECT_EQ(next->generation, 1);
    cache->saveText("hola", "hello", "es", next->generation);
    EXPECT_EQ(cache->readText("hello", "es"), "hola");
}

TEST(SharedTranslationCache, LeaseExcludesOthersUntilReleasedOrExpired) {
    CacheHome home;
    auto first = home.openCache();
    auto second = home.openCache();

    // The lease is claimed with a 30-second duration.
    auto lease = first->claim("k", 30s);
    ASSERT_TRUE(lease);
    EXPECT_FALSE(second->claim("k"));
    EXPECT_FALSE(first->claim("k")) << "a lease is never extended, not even for its own instance";
    EXPECT_TRUE(second->claim("other"));
    first->release(*lease);
    auto taken = second->claim("k", 30s);
    ASSERT_TRUE(taken);

    home.clock.advance(30s);
    // Expiry is strict: at exactly 30 seconds the lease still holds, and at 31 seconds it has
    // lapsed.
    EXPECT_FALSE(first->claim("k")) << "still live at its expiry instant";
    home.clock.advance(1s);
    EXPECT_TRUE(first->claim("unrelated")) << "any claim removes expired leases";
    EXPECT_EQ(home.scalar("SELECT count(*) FROM leases WHERE key='k'"), "0");
    auto after = first->claim("k");
    ASSERT_TRUE(after);

    // A release only removes a lease still held by its owner, so the row taken over by after
    // stays.
    second->release(*taken);  // expired and taken over: changes nothing
    second->release(*taken);
    EXPECT_EQ(home.scalar("SELECT owner FROM leases WHERE key='k'"), after->owner);
}

TEST(SharedTranslationCache, LimitsAreClampedToOneEntryAndKilobyte) {
    CacheHome home;
    // Limits of 0 entries and 100 bytes are raised to 1 entry and 1024 bytes.
    auto cache = home.openCache(0, 100);
    cache->saveText(std::string(800, 'x'), "a", "en");  // 928 bytes with overhead: over 100, within 1024
    EXPECT_EQ(cache->readText("a", "en"), std::string(800, 'x'));
    home.clock.advance(1s);
    // With one entry allowed, saving b evicts a. The one-second step makes a the least recently
    // accessed.
    cache->saveText("b", "b", "en");
    EXPECT_EQ(cache->readText("a", "en"), std::nullopt) << "one entry at most";
    EXPECT_EQ(cache->readText("b", "en"), "b");
}

TEST(SharedTranslationCache, CountLimitEvictsTheLeastRecentlyAccessed) {
    CacheHome home;
    auto cache = home.openCache(3);
    for (int number = 1; number <= 3; ++number) {
        // The entries are saved one second apart, so 1 is the oldest, then 2, then 3.
        cache->saveText("v", std::to_string(number), "en");
        home.clock.advance(1s);
    }
    // 63 seconds after its save, the read of 1 is more than a minute after its last access, so its
    // time is refreshed.
    home.clock.advance(60s);
    ASSERT_TRUE(cache->readText("1", "en"));  // refreshes 1's access time: 2 is now the oldest
    home.clock.advance(1s);
    // A fourth key exceeds the limit of 3, and 2, now the oldest access, is evicted.
    cache->saveText("v", "4", "en");
    EXPECT_EQ(home.scalar("SELECT count(*) FROM entries"), "3");
    EXPECT_EQ(home.scalar("SELECT count(*) FROM entries WHERE key='" + key(2) + "'"), "0");
    EXPECT_TRUE(cache->readText("1", "en"));
    EXPECT_TRUE(cache->readText("3", "en"));
}

TEST(SharedTranslationCache, AccessTimeIsRefreshedAtMostOnceAMinute) {
    CacheHome home;
    auto cache = home.openCache();
    cache->saveText("v", "1", "en");
    home.clock.advance(60s);
    ASSERT_TRUE(cache->readText("1", "en"));
    // 60 seconds after the save is not enough: accessed keeps the save time.
    EXPECT_EQ(home.scalar("SELECT accessed FROM entries"), "1700000000.0");
    home.clock.advance(1s);
    ASSERT_TRUE(cache->readText("1", "en"));
    // At 61 seconds the read stores the new time, so a refresh needs strictly more than 60
    // seconds.
    EXPECT_EQ(home.scalar("SELECT accessed FROM entries"), "1700000061.0");
}

TEST(SharedTranslationCache, SizeLimitEvictsOldestAccessFirstEvenTheNewEntry) {
    CacheHome home;
    auto cache = home.openCache(100, 2048);
    cache->saveText(std::string(800, 'a'), "a", "en");
    home.clock.advance(1s);
    cache->saveText(std::string(800, 'b'), "b", "en");
    home.clock.advance(1s);
    // By these figures an entry with a one-letter original weighs its value plus 128 bytes. 2084
    // bytes exceeds 2048, and dropping a leaves 1156.
    cache->saveText(std::string(100, 'c'), "c", "en");  // 928 + 928 + 228 > 2048: a goes
    EXPECT_EQ(cache->readText("a", "en"), std::nullopt);
    EXPECT_TRUE(cache->readText("b", "en"));
    EXPECT_TRUE(cache->readText("c", "en"));

    auto single = home.openCache(100, 1024);
    // Clears b and c, which the first cache wrote to the same file.
    single->clear();
    // 1128 bytes exceeds the 1024-byte limit on its own, so the save writes the row and then
    // evicts it.
    single->saveText(std::string(1000, 'z'), "z",
                     "en");  // 1128 bytes: written, then evicted in the same save
    EXPECT_EQ(single->readText("z", "en"), std::nullopt);
    EXPECT_EQ(home.scalar("SELECT count(*) FROM entries"), "0");
}

TEST(SharedTranslationCache, EntriesExpireTtlAfterTheirFirstSave) {
    CacheHome home;
    auto cache = home.openCache(100, 1 << 20, 100s);
    cache->saveText("v", "1", "en");
    home.clock.advance(50s);
    // Age counts from the first save, so an identical save does not renew it.
    cache->saveText("v", "1", "en");  // the same value: its age is not renewed
    home.clock.advance(49s);
    EXPECT_EQ(cache->readText("1", "en"), "v");
    home.clock.advance(1s);
    // An entry whose age equals the ttl is already expired.
    EXPECT_EQ(cache->readText("1", "en"), std::nullopt) << "exactly ttl old";
    cache->saveText("v", "1", "en");
    // Saving after expiry stores the entry again with a fresh age.
    EXPECT_EQ(cache->readText("1", "en"), "v") << "an expired entry is written again";
}

TEST(SharedTranslationCache, StoresValuesUpTo128000Bytes) {
    CacheHome home;
    auto cache = home.openCache();
    // 128,000 bytes is the largest value kept. One byte more is dropped, and an empty value is not
    // stored.
    cache->saveText(std::string(128'000, 'x'), "max", "en");
    cache->saveText(std::string(128'001, 'x'), "over", "en");
    cache->saveText("", "empty", "en");
    EXPECT_TRUE(cache->readText("max", "en"));
    EXPECT_EQ(cache->readText("over", "en"), std::nullopt);
    EXPECT_EQ(cache->readText("empty", "en"), std::nullopt);
}

TEST(SharedTranslationCache, DegradedCacheFindsNothingAndGrantsEveryClaim) {
    CacheHome home;
    std::ofstream(home.path() / "file").close();
    // The cache folder would lie under a regular file, so it cannot be made and the cache runs
    // degraded.
    SharedTranslationCache cache(home.path() / "file" / "cache", 10, 4096, 100s, home.clock);
    cache.saveText("v", "1", "en");
    cache.clear();
    // In this state saves and clear store nothing, and reads miss.
    EXPECT_EQ(cache.readText("1", "en"), std::nullopt);
    EXPECT_EQ(cache.generation(), 0);
    const auto first = cache.claim("k");
    const auto second = cache.claim("k");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->generation, 0);
    // Every claim is granted with a distinct owner, because no shared record exists, and release
    // changes nothing.
    EXPECT_NE(first->owner, second->owner);
    cache.release(*first);
}
