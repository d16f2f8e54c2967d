/*
 * Runs the cache against competing writers on one file: forked processes racing to claim one
 * lease, a save blocked by an external sqlite3 process that holds the write lock, a commit that
 * fails because a reader keeps its shared lock, and threads sharing two instances. The blocked
 * saves must take at least about 2.9 seconds before giving up. Afterwards the tests check that the
 * cache's connection holds no lock and that later writes succeed. The tests rely on POSIX fork,
 * pipe2 and posix_spawnp, and on an sqlite3 program found on PATH.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "account/cache/tests/CacheTestSupport.h"

using namespace std::chrono_literals;
using vexilo::account::SharedTranslationCache;
using vexilo::account::testing::CacheHome;
using vexilo::platform::sqlite::Transaction;

// Handed to posix_spawnp so that the sqlite3 child runs with this process's environment.
extern char** environ;

namespace {

/// True once another connection holds the write lock of the cache file.
bool waitUntilWriteLocked(const CacheHome& home) {
    // The probe does not wait for locks, so beginImmediate fails at once while another connection
    // holds the write lock. Each successful try briefly takes the lock itself.
    auto probe = home.connect();
    return vexilo::testing::waitUntil([&] { return !Transaction::beginImmediate(probe); }, 10s,
                                      vexilo::testing::kNoPump);
}

std::chrono::milliseconds timeToSave(SharedTranslationCache& cache, const std::string& original) {
    // Measures real elapsed time with the steady clock; the fake clock does not move during a busy
    // wait.
    const auto start = std::chrono::steady_clock::now();
    cache.saveText("value", original, "en");
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

TEST(SharedTranslationCacheLocking, ProcessesRacingForOneKeyGetExactlyOneOwner) {
    CacheHome home;
    // The returned cache is destroyed at once. The file and schema exist before forking, so the
    // children only race on the claim.
    home.openCache();  // the file exists before the race; no connection crosses the fork
    constexpr int kProcesses = 6;
    // The children block reading this pipe. Closing its write end in the parent gives all of them
    // end of file together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int index = 0; index < kProcesses; ++index) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(gate[1]);
            auto cache = home.openCache();
            char byte = 0;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(cache->claim("shared-key") ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // end of file releases every child at once

    int owners = 0;
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        owners += WEXITSTATUS(status) == 0 ? 1 : 0;
    }
    EXPECT_EQ(owners, 1);
    // Exactly one lease row exists, and it is still live, so a later claim fails as well.
    EXPECT_EQ(home.scalar("SELECT count(*) FROM leases WHERE key='shared-key'"), "1");
    EXPECT_FALSE(home.openCache()->claim("shared-key"));
}

TEST(SharedTranslationCacheLocking, SaveGivesUpAfterTheBusyTimeoutAndTheNextWriteSucceeds) {
    CacheHome home;
    auto cache = home.openCache();
    int input[2];
    // O_CLOEXEC keeps both ends out of the child, except the read end that dup2 places on its
    // standard input.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string file = home.cacheFile().string();
    char* arguments[] = {const_cast<char*>("sqlite3"), const_cast<char*>(file.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawnp(&child, "sqlite3", &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);

    // The probe below takes the write lock for a moment on each try; the program waits for it rather than
    // fail.
    constexpr std::string_view kBegin = ".timeout 5000\nBEGIN IMMEDIATE;\n";
    ASSERT_EQ(::write(input[1], kBegin.data(), kBegin.size()), static_cast<ssize_t>(kBegin.size()));
    // Waits until sqlite3 really holds the write lock, so that the timed save meets it.
    ASSERT_TRUE(waitUntilWriteLocked(home));

    const auto waited = timeToSave(*cache, "blocked");
    // The save waits out the busy timeout; the upper bound catches a save that waits far longer.
    EXPECT_GE(waited, 2900ms);
    EXPECT_LT(waited, 8000ms);
    // The failed save throws nothing; the entry is simply absent.
    EXPECT_EQ(cache->readText("blocked", "en"), std::nullopt) << "the save is dropped; reads still work";

    ::close(input[1]);  // the program ends and its transaction with it
    // When sqlite3 exits, its open transaction ends and the write lock is released.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Proves the earlier failure left no lock behind on the cache's connection.
    EXPECT_LT(timeToSave(*cache, "after"), 2000ms);
    EXPECT_EQ(cache->readText("after", "en"), "value");
}

TEST(SharedTranslationCacheLocking, AFailedCommitIsRolledBackSoAnotherConnectionCanWriteAtOnce) {
    CacheHome home;
    auto cache = home.openCache();
    // A reader inside a transaction keeps its shared lock, so the cache's COMMIT cannot take the exclusive
    // lock and fails once the busy timeout has passed.
    auto reader = home.connect();
    ASSERT_TRUE(reader.execute("BEGIN"));
    ASSERT_TRUE(reader.execute("SELECT count(*) FROM entries"));

    // The save blocks at COMMIT for at least the busy timeout, then gives up.
    EXPECT_GE(timeToSave(*cache, "uncommitted"), 2900ms);
    ASSERT_TRUE(reader.execute("COMMIT"));

    auto writer = home.connect();
    // A non-waiting connection can begin a write only if the cache rolled back its failed
    // transaction and released its lock.
    auto transaction = Transaction::beginImmediate(writer);
    ASSERT_TRUE(transaction) << "the cache's connection must not keep the write lock";
    ASSERT_TRUE(transaction->commit());
    EXPECT_EQ(cache->readText("uncommitted", "en"), std::nullopt);
    cache->saveText("value", "committed", "en");
    EXPECT_EQ(cache->readText("committed", "en"), "value");
}

TEST(SharedTranslationCacheLocking, ThreadsShareOneInstanceAndAnother) {
    CacheHome home;
    auto shared = home.openCache();
    auto other = home.openCache();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        // Even threads use shared and odd threads use other. Each round's original is unique,
        // which gives 4 × 15 = 60 entries.
        threads.emplace_back([&, thread] {
            auto& cache = thread % 2 == 0 ? *shared : *other;
            for (int round = 0; round < 15; ++round) {
                const auto original = std::to_string(thread) + "-" + std::to_string(round);
                cache.saveText("v" + original, original, "en");
                EXPECT_EQ(cache.readText(original, "en"), "v" + original);
                // Every lease that is granted is released, so the leases table ends empty.
                if (auto lease = cache.claim(original)) {
                    cache.release(*lease);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(home.scalar("SELECT count(*) FROM entries"), "60");
    EXPECT_EQ(home.scalar("SELECT count(*) FROM leases"), "0");
}
