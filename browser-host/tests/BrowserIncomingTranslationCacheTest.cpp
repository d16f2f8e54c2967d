/// \file
/// The incoming cache against real files in a temporary folder: keys, limits, eviction, generations,
/// clearing, loading files of every shape, and what a write leaves on disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include "TemporaryFolder.h"
#include "browser-host/BrowserIncomingTranslationCache.h"
#include "common/Digest.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Each test opens caches on a cache subfolder that does not exist yet, so tests can check what
// opening and writing create; every cache shares the fixture's clock.
class BrowserIncomingTranslationCacheTest : public ::testing::Test {
  protected:
    std::filesystem::path directory() const { return folder.path() / "cache"; }
    std::filesystem::path file() const { return directory() / "incoming-v1.json"; }
    std::optional<std::string> fileBytes() const { return platform::readWholeFile(file()).value(); }
    // A missing file parses as null, whose size is 0.
    json storedFile() const { return json::parse(fileBytes().value_or("null")); }
    BrowserIncomingTranslationCache open(
        std::int64_t entries = BrowserIncomingTranslationCache::kDefaultMaximumEntries,
        std::int64_t bytes = BrowserIncomingTranslationCache::kDefaultMaximumBytes) {
        return BrowserIncomingTranslationCache(directory(), clock, entries, bytes);
    }
    // Puts a file on disk as it might be found there, without going through the cache.
    void writeFile(const std::string& bytes) {
        std::filesystem::create_directories(directory());
        ASSERT_TRUE(platform::writePrivateFileAtomically(file(), bytes));
    }

    vexilo::testing::TemporaryFolder folder;
    platform::FakeClock clock;
};

/// A file member for `translation` under `key`.
json member(const std::string& translation, double accessedAt = 1.5) {
    // Every member uses the digest of "chat", so its chatHash is 64 hex characters; accessedAt
    // defaults to 1.5.
    return {
        {"chatHash", common::sha256Hex("chat")}, {"translation", translation}, {"accessedAt", accessedAt}};
}

// Saves that pass the current generation are accepted; the same chat and text keep one entry per
// target language.
TEST_F(BrowserIncomingTranslationCacheTest, KeepsATranslationPerChatTextAndTarget) {
    auto cache = open();
    EXPECT_FALSE(std::filesystem::exists(directory())) << "opening creates nothing";
    cache.save("こんにちは", "chat", "你好", "ja", cache.generation());
    cache.save("Hello", "chat", "你好", "en", cache.generation());
    EXPECT_EQ(cache.read("chat", "你好", "ja"), "こんにちは");
    EXPECT_EQ(cache.read("chat", "你好", "en"), "Hello");
    EXPECT_EQ(cache.read("other chat", "你好", "en"), std::nullopt);

    // The key digests the chat's and the text's digests; neither is stored.
    std::string material = "incoming-v1";
    // The material is incoming-v1, then NUL-separated the chat's digest, the target and the text's
    // digest; each '\0' + std::string concatenation prepends the separator.
    material += '\0' + common::sha256Hex("chat") + '\0' + "ja" + '\0' + common::sha256Hex("你好");
    const json stored = storedFile();
    ASSERT_EQ(stored.size(), 2U);
    // accessedAt is the clock's time at the save, which the fixture's FakeClock gives as
    // 1,700,000,000.0 here.
    EXPECT_EQ(stored[common::sha256Hex(material)], (json{{"chatHash", common::sha256Hex("chat")},
                                                         {"translation", "こんにちは"},
                                                         {"accessedAt", 1'700'000'000.0}}));
    EXPECT_EQ(fileBytes()->find("你好"), std::string::npos);

    // A new instance reads the same file back.
    auto reopened = open();
    EXPECT_EQ(reopened.read("chat", "你好", "ja"), "こんにちは");
}

// 64,000 bytes is the largest translation stored; 64,001 bytes and empty translations are dropped
// without error, leaving one entry.
TEST_F(BrowserIncomingTranslationCacheTest, StoresOnlyTranslationsOfOneTo64000Bytes) {
    auto cache = open();
    const std::string largest(64'000, 't');
    cache.save(largest, "chat", "a", "en", 0);
    cache.save(largest + "t", "chat", "b", "en", 0);
    cache.save("", "chat", "c", "en", 0);
    EXPECT_EQ(cache.read("chat", "a", "en"), largest);
    EXPECT_EQ(cache.read("chat", "b", "en"), std::nullopt);
    EXPECT_EQ(cache.read("chat", "c", "en"), std::nullopt);
    EXPECT_EQ(storedFile().size(), 1U);
}

// Each save follows a clock advance, so every entry has a distinct time to order the eviction by.
TEST_F(BrowserIncomingTranslationCacheTest, EvictsTheLeastRecentlyUsedBeyondItsBudgets) {
    {
        auto cache = open(1);
        cache.save("one", "chat", "1", "en", 0);
        clock.advance(1s);
        cache.save("two", "chat", "2", "en", 0);
        EXPECT_EQ(cache.read("chat", "1", "en"), std::nullopt);
        EXPECT_EQ(cache.read("chat", "2", "en"), "two");
    }
    std::filesystem::remove_all(directory());
    {
        // A byte budget below 1024 is 1024, and each entry costs its bytes plus 256: three of 84 bytes make
        // 1020, a fourth pushes out the oldest.
        auto cache = open(1000, 10);
        for (int index = 1; index <= 4; ++index) {
            clock.advance(1s);
            cache.save(std::string(84, 'x'), "chat", std::to_string(index), "en", 0);
            // Sizes 1, 2, 3 and then 3 again: the fourth save evicts entry 1.
            EXPECT_EQ(storedFile().size(), std::min(index, 3)) << index;
        }
        EXPECT_EQ(cache.read("chat", "1", "en"), std::nullopt);
        EXPECT_EQ(cache.read("chat", "2", "en"), std::string(84, 'x'));
    }
    std::filesystem::remove_all(directory());
    {
        auto cache = open(0);
        cache.save("one", "chat", "1", "en", 0);
        clock.advance(1s);
        cache.save("two", "chat", "2", "en", 0);
        EXPECT_EQ(storedFile().size(), 1U) << "an entry budget below 1 is 1";
    }
}

// The times run upward from 1,600,000,000, all older than the clock's time, so a read moves an
// entry ahead of every other.
TEST_F(BrowserIncomingTranslationCacheTest, KeepsTheThousandMostRecentlyUsedEntries) {
    // A full cache of entries saved one second apart, "0" the oldest (written as the cache writes it,
    // without a thousand rewrites of the file).
    json full = json::object();
    // Recomputes the cache's key exactly as the first test traces it.
    const auto keyOf = [](int index) {
        std::string material = "incoming-v1";
        material +=
            '\0' + common::sha256Hex("chat") + '\0' + "en" + '\0' + common::sha256Hex(std::to_string(index));
        return common::sha256Hex(material);
    };
    for (int index = 0; index < 1000; ++index) {
        full[keyOf(index)] = member(index == 0 ? "first" : "t", 1'600'000'000.0 + index);
    }
    writeFile(full.dump());
    auto cache = open();
    EXPECT_EQ(cache.read("chat", "0", "en"), "first");  // now the most recently used
    clock.advance(1s);
    // The 1,001st entry. The oldest by time is now "1", since "0" was just read.
    cache.save("t", "chat", "1000", "en", 0);
    EXPECT_EQ(storedFile().size(), 1000U);
    EXPECT_EQ(cache.read("chat", "0", "en"), "first");
    EXPECT_EQ(cache.read("chat", "1", "en"), std::nullopt);
    EXPECT_EQ(cache.read("chat", "2", "en"), "t");
    EXPECT_EQ(cache.read("chat", "1000", "en"), "t");
}

// A read updates the entry's time in memory only. The file changes at the next save, which writes
// both entries with the time 10 seconds on.
TEST_F(BrowserIncomingTranslationCacheTest, AHitIsKeptInMemoryUntilTheNextWrite) {
    auto cache = open();
    cache.save("one", "chat", "1", "en", 0);
    const auto written = fileBytes();
    clock.advance(10s);
    EXPECT_EQ(cache.read("chat", "1", "en"), "one");
    EXPECT_EQ(fileBytes(), written);
    cache.save("two", "chat", "2", "en", 0);
    const json stored = storedFile();
    for (const auto& [key, entry] : stored.items()) {
        EXPECT_EQ(entry["accessedAt"], 1'700'000'010.0) << entry.dump();
    }
}

// Each clear moves the generation on by one. A save that passes a generation from before the clear
// is ignored, so work begun before a clear cannot restore what it removed.
TEST_F(BrowserIncomingTranslationCacheTest, ClearsOneChatOrAllAndIgnoresSavesFromBeforeTheClear) {
    auto cache = open();
    cache.save("a", "chat one", "x", "en", 0);
    cache.save("b", "chat two", "x", "en", 0);
    const auto before = cache.generation();
    cache.clear("chat one");
    EXPECT_EQ(cache.generation(), before + 1);
    EXPECT_EQ(cache.read("chat one", "x", "en"), std::nullopt);
    EXPECT_EQ(cache.read("chat two", "x", "en"), "b");
    ASSERT_EQ(storedFile().size(), 1U);
    EXPECT_EQ(storedFile().begin().value()["chatHash"], common::sha256Hex("chat two"));

    // before is now stale, so this save is dropped.
    cache.save("late", "chat one", "y", "en", before);
    EXPECT_EQ(cache.read("chat one", "y", "en"), std::nullopt);
    cache.save("fresh", "chat one", "y", "en", cache.generation());
    EXPECT_EQ(cache.read("chat one", "y", "en"), "fresh");

    // Clearing everything writes an empty object rather than deleting the file.
    cache.clear(std::nullopt);
    EXPECT_EQ(fileBytes(), "{}");
    EXPECT_EQ(cache.read("chat two", "x", "en"), std::nullopt);
}

// Each case loads one file and then forces a write with an unrelated clear, so the count in the
// file is the count loaded.
TEST_F(BrowserIncomingTranslationCacheTest, LoadsOnlyAWellFormedFileWithinItsSize) {
    const std::string key(64, 'k');
    std::string accented;
    for (int index = 0; index < 64; ++index) {
        accented += "e\u0301";  // one character, two scalars, three bytes
    }
    // A member of the wrong type, or one without accessedAt, rejects the whole file (count 0).
    // Short keys, a 65-character chatHash and an empty translation drop only their own member
    // (count 2: the good key and the accented one). The accented key is 64 characters but 192
    // bytes, so key length is counted in characters.
    const std::vector<std::tuple<const char*, std::string, std::size_t>> cases{
        {"empty file", "", 0},
        {"not JSON", "{\"", 0},
        {"an array", "[]", 0},
        {"one member of the wrong shape",
         json{{key, member("fine")},
              {std::string(64, 'm'), {{"chatHash", "c"}, {"translation", 5}, {"accessedAt", 1}}}}
             .dump(),
         0},
        {"a member without its time", json{{key, {{"chatHash", "c"}, {"translation", "t"}}}}.dump(), 0},
        {"short keys and digests dropped",
         json{{key, member("fine")},
              {std::string(63, 'k'), member("short key")},
              {std::string(64, 'j'),
               {{"chatHash", std::string(65, 'c')}, {"translation", "t"}, {"accessedAt", 2}}},
              {std::string(64, 'i'), member("")},
              {accented, member("characters, not bytes")}}
             .dump(),
         2},
        {"other members ignored",
         json{{key, {{"chatHash", std::string(64, 'c')}, {"translation", "t"}, {"accessedAt", 2}, {"x", 1}}}}
             .dump(),
         1},
    };
    for (const auto& [name, bytes, loaded] : cases) {
        writeFile(bytes);
        auto cache = open();
        cache.clear(std::string("unrelated chat"));  // writes back what was loaded
        EXPECT_EQ(storedFile().size(), loaded) << name;
    }

    // Over twice the byte budget the file is not even read (and stays until the next write).
    json big = json::object();
    for (int index = 0; index < 10; ++index) {
        big[std::string(63, 'k') + std::to_string(index)] = member(std::string(300, 'x'), index);
    }
    // Rewrites the big file before each open, because a clear replaces it.
    const auto openBudget = [&](std::int64_t bytes) {
        writeFile(big.dump());
        return BrowserIncomingTranslationCache(directory(), clock, 1000, bytes);
    };
    // size is the file's byte count. A budget of (size - 1) / 2 puts the file just over twice the
    // budget, and (size + 1) / 2 just within it.
    const auto size = static_cast<std::int64_t>(big.dump().size());
    {
        auto cache = openBudget((size - 1) / 2);
        // Opening over the limit leaves the file untouched; the first write then replaces it with
        // an empty table.
        EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(file())), size);
        cache.clear(std::string("unrelated chat"));
        EXPECT_EQ(fileBytes(), "{}");
    }
    auto cache = openBudget((size + 1) / 2);
    cache.clear(std::string("unrelated chat"));
    EXPECT_GE(storedFile().size(), 1U);
    EXPECT_LT(storedFile().size(), 10U) << "pruned to the byte budget as it loads";
}

TEST_F(BrowserIncomingTranslationCacheTest, WritesAPrivateFileAndLeavesNoTemporaryFile) {
    std::filesystem::create_directories(directory());
    // The folder is made fully permissive first, so the check shows an existing folder tightened
    // to 0700, not only a new one.
    std::filesystem::permissions(directory(), std::filesystem::perms::all);
    auto cache = open();
    cache.save("t", "chat", "x", "en", 0);
    EXPECT_EQ(vexilo::testing::modeOf(directory()), 0700U);
    EXPECT_EQ(vexilo::testing::modeOf(file()), 0600U);
    // Only the final file remains, so the atomic write leaves no temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(directory())) {
        EXPECT_EQ(entry.path().filename(), "incoming-v1.json");
    }
}

TEST_F(BrowserIncomingTranslationCacheTest, AFailedWriteKeepsThePreviousFile) {
    auto cache = open();
    cache.save("small", "chat", "x", "en", 0);
    const auto before = fileBytes();
    // A child whose files may not grow past 4 KiB tries to store a larger table.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ turns a write past the limit into a failed write instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // A 10,000-byte translation makes the table larger than 4096 bytes, so its write must
        // fail.
        cache.save(std::string(10'000, 'x'), "chat", "y", "en", 0);
        ::_exit(cache.read("chat", "y", "en") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the table in memory keeps the entry";
    // The failed write left the previous file in place, and no temporary file remains beside it.
    EXPECT_EQ(fileBytes(), before);
    for (const auto& entry : std::filesystem::directory_iterator(directory())) {
        EXPECT_EQ(entry.path().filename(), "incoming-v1.json");
    }
}

}  // namespace
}  // namespace vexilo::browserhost
