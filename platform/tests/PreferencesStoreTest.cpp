/*
 * Tests PreferencesStore, a JSON key-value file, on its own and against other processes.
 * setAsNobody runs the preferences-set helper under setpriv as uid and gid 65534 and collects what
 * it prints, so a write is made by a user other than root; fork lets two writers run at once. The
 * tests cover typed and converted reads, the 0600 file and 0700 folder modes, setting aside an
 * unparsable file before overwriting it, refusing to overwrite a file it cannot read or set aside,
 * and merging concurrent writes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>

#include "TemporaryFolder.h"
#include "vexilo/platform/PreferencesStore.h"
#include "vexilo/platform/PrivateFile.h"
#include "vexilo/platform/UniqueDescriptor.h"

using vexilo::platform::PreferencesError;
using vexilo::platform::PreferencesStore;
using vexilo::platform::readWholeFile;
using vexilo::platform::UniqueDescriptor;
using vexilo::testing::TemporaryFolder;

namespace {

// The uid and gid the helper runs as; setAsNobody's setpriv arguments repeat this value.
constexpr uid_t kNobody = 65534;

/// Sets `key` in `file` from a process running as nobody; what the helper printed ("ok" or "failed N").
std::string setAsNobody(const std::filesystem::path& file, const std::string& key, const std::string& json) {
    // O_CLOEXEC keeps both pipe ends out of the child except as the stdout that dup2 gives it.
    std::array<int, 2> pipe{};
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0) {
        return "<no pipe>";
    }
    UniqueDescriptor readEnd(pipe[0]);
    UniqueDescriptor writeEnd(pipe[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    // setpriv switches to the other user and clears supplementary groups, then executes the helper
    // with FILE KEY JSON; the array ends with the null that argv needs.
    std::array<const char*, 9> arguments{
        "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VEXILO_PREFERENCES_SET_HELPER,
        file.c_str(),       key.c_str(),     json.c_str(),    nullptr};
    pid_t child = -1;
    // posix_spawn returns an error number instead of setting errno; on failure no child exists to
    // wait for.
    const int spawned = ::posix_spawn(&child, arguments[0], &actions, nullptr,
                                      const_cast<char* const*>(arguments.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return "<not started>";
    }
    // The parent's write end is closed so that read sees end of file once the child exits;
    // otherwise the loop below would block forever.
    writeEnd.reset();
    std::string printed;
    std::array<char, 256> buffer{};
    // Reads until end of file or an error, retrying reads interrupted by a signal.
    while (true) {
        const ssize_t received = ::read(readEnd.get(), buffer.data(), buffer.size());
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            break;
        }
        printed.append(buffer.data(), static_cast<std::size_t>(received));
    }
    // The child is reaped; its exit status is not used, only what it printed.
    int status = 0;
    ::waitpid(child, &status, 0);
    return printed;
}

// Builds the exact line the helper prints on failure, so a test compares both the error number and
// the newline.
std::string failedWith(PreferencesError error) {
    return "failed " + std::to_string(static_cast<int>(error)) + "\n";
}

}  // namespace

TEST(PreferencesStore, KeepsJsonTypes) {
    TemporaryFolder folder;
    // The Vexilo folder does not exist yet; the first set creates it.
    PreferencesStore store(folder.path() / "Vexilo" / "app.vexilo.macos.json");
    ASSERT_TRUE(store.set("flag", true));
    ASSERT_TRUE(store.set("count", 1));
    ASSERT_TRUE(store.set("ratio", 0.5));
    ASSERT_TRUE(store.set("name", "同译"));

    // A second store on the same file reads what the first wrote, so these checks go through the
    // file.
    PreferencesStore reread(store.file());
    EXPECT_EQ(reread.boolean("flag"), true);
    EXPECT_EQ(reread.integer("flag"), std::nullopt) << "a boolean is never the number 1";
    EXPECT_EQ(reread.integer("count"), 1);
    // Nor is the number 1 read as a boolean: typed reads never convert.
    EXPECT_EQ(reread.boolean("count"), std::nullopt);
    EXPECT_EQ(reread.number("ratio"), 0.5);
    EXPECT_EQ(reread.string("name"), "同译");
    EXPECT_EQ(reread.string("missing"), std::nullopt);

    ASSERT_TRUE(reread.remove("count"));
    // The first store sees the removal made through the second, so it does not answer from a stale
    // copy.
    EXPECT_EQ(store.value("count"), std::nullopt);
}

TEST(PreferencesStore, WritesPrivateFilesInAPrivateFolder) {
    TemporaryFolder folder;
    PreferencesStore store(folder.path() / "Vexilo" / "prefs.json");
    ASSERT_TRUE(store.set("k", "v"));
    struct stat info {};
    ASSERT_EQ(::stat(store.file().c_str(), &info), 0);
    // The file is owner read and write only, and the folder set created is owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store.file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(PreferencesStore, UnreadableFileReadsEmptyAndIsKeptAsideOnWrite) {
    TemporaryFolder folder;
    PreferencesStore store(folder.path() / "prefs.json");
    // Unparsable contents read as an empty object rather than as an error.
    std::ofstream(store.file()) << "{broken";
    EXPECT_EQ(store.all(), nlohmann::json::object());

    // Writing over it keeps a copy of the broken file under prefs.json.unreadable- plus a suffix,
    // then writes only the new key.
    ASSERT_TRUE(store.set("k", 1));
    EXPECT_EQ(store.all(), (nlohmann::json{{"k", 1}}));
    int keptAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with("prefs.json.unreadable-")) {
            ++keptAside;
            EXPECT_EQ(readWholeFile(entry.path()).value(), "{broken");
        }
    }
    // Exactly one set-aside copy exists, holding the original bytes.
    EXPECT_EQ(keptAside, 1);
}

TEST(PreferencesStore, AStoreThatCannotBeKeptAsideIsNotOverwritten) {
    TemporaryFolder folder;
    // A name this long leaves room for the temporary sibling (".XXXXXX") but not for the
    // ".unreadable-<time>" one, so only the set-aside fails.
    PreferencesStore store(folder.path() / (std::string(235, 'p') + ".json"));
    // With 235 p's plus .json the name is 240 bytes: the 7-byte temporary suffix makes 247, but
    // ".unreadable-" alone adds 12 more and the time goes past the usual 255-byte name limit.
    std::ofstream(store.file()) << "{broken";

    const auto written = store.set("k", 1);
    ASSERT_FALSE(written);
    // SetAsideFailed stops the write, so the broken file stays byte for byte as it was.
    EXPECT_EQ(written.error(), PreferencesError::SetAsideFailed);
    EXPECT_EQ(readWholeFile(store.file()).value(), "{broken");
}

TEST(PreferencesStore, AFileItsUserCannotReadIsLeftAsItWas) {
    // setAsNobody needs setpriv, and the setup needs root for chown.
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to write as another user";
    }
    // Root reads any file, so the writer runs as nobody, owning the folder and the write-only file.
    TemporaryFolder folder;
    // 0755 lets nobody pass through the temporary folder to the Vexilo folder inside it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const auto preferences = folder.path() / "Vexilo";
    std::filesystem::create_directory(preferences);
    const auto file = preferences / "app.vexilo.macos.json";
    const std::string stored = R"({"a":1,"b":"two","c":true})";
    std::ofstream(file) << stored;
    for (const auto& path : {preferences, file}) {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    // 0200 lets the owner write but not read, so the store cannot know what it would overwrite.
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);

    // The write is refused with ReadFailed and the file keeps all three keys.
    EXPECT_EQ(setAsNobody(file, "lastWindow", "1"), failedWith(PreferencesError::ReadFailed));
    EXPECT_EQ(readWholeFile(file).value(), stored);
    for (const auto& entry : std::filesystem::directory_iterator(preferences)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("app.vexilo.macos.json.unreadable-"))
            << "a file that cannot be read is not set aside either";
    }

    // The same user writes once the file is readable again, which shows the helper itself works.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // The write keeps the three existing keys and adds lastWindow.
    EXPECT_EQ(setAsNobody(file, "lastWindow", "1"), "ok\n");
    EXPECT_EQ(PreferencesStore(file).all(),
              (nlohmann::json{{"a", 1}, {"b", "two"}, {"c", true}, {"lastWindow", 1}}));
}

TEST(PreferencesStore, TwoProcessesWritingDifferentKeysLoseNothing) {
    TemporaryFolder folder;
    const auto file = folder.path() / "shared.json";
    constexpr int kKeysPerProcess = 60;
    std::vector<pid_t> children;
    for (const char* prefix : {"a", "b"}) {
        // Each child sets 60 keys with its own prefix through a store of its own, so both
        // processes rewrite the file at the same time; a set that rewrote from a stale read would
        // drop the other child's keys.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PreferencesStore store(file);
            bool ok = true;
            for (int i = 0; i < kKeysPerProcess; ++i) {
                // Once a set fails, ok stays false and && skips every later set.
                ok = ok && store.set(prefix + std::to_string(i), i).hasValue();
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto values = PreferencesStore(file).all();
    // 120 keys means no write was lost; a59 and b0 sample the last key of one child and the first
    // of the other.
    EXPECT_EQ(values.size(), 2u * kKeysPerProcess);
    EXPECT_EQ(values.value("a59", -1), 59);
    EXPECT_EQ(values.value("b0", -1), 0);
}

TEST(PreferencesStore, ConvertedReadsTakeNumbersAndTexts) {
    TemporaryFolder folder;
    PreferencesStore store(folder.path() / "converted.json");
    struct Case {
        nlohmann::json stored;
        std::optional<bool> boolean;
        std::optional<std::string> text;
    };
    // The rows show nonzero numbers as true and zero as false, YES, yEs, TRUE and 1 as true, no
    // and empty text as false, and numbers printed as text with 0.1 staying 0.1. Arrays, objects
    // and null convert to neither, and a boolean has no text.
    const std::vector<Case> cases{
        {true, true, std::nullopt},
        {false, false, std::nullopt},
        {0, false, "0"},
        {-3, true, "-3"},
        {0.5, true, "0.5"},
        {0.1, true, "0.1"},
        {"YES", true, "YES"},
        {"yEs", true, "yEs"},
        {"TRUE", true, "TRUE"},
        {"1", true, "1"},
        {"no", false, "no"},
        {"", false, ""},
        {nlohmann::json::array({true}), std::nullopt, std::nullopt},
        {nlohmann::json::object(), std::nullopt, std::nullopt},
        {nullptr, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The same key is overwritten on each row, so each read sees only that row's value.
        ASSERT_TRUE(store.set("key", c.stored));
        EXPECT_EQ(store.convertedBoolean("key"), c.boolean) << c.stored.dump();
        EXPECT_EQ(store.convertedString("key"), c.text) << c.stored.dump();
    }
    EXPECT_EQ(store.convertedBoolean("missing"), std::nullopt);
    EXPECT_EQ(store.convertedString("missing"), std::nullopt);
}
