#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "TemporaryFolder.h"
#include "vexilo/platform/PreferencesStore.h"
#include "vexilo/platform/PrivateFile.h"

using vexilo::platform::PreferencesStore;
using vexilo::testing::TemporaryFolder;

TEST(PreferencesStore, KeepsJsonTypes) {
    TemporaryFolder folder;
    PreferencesStore store(folder.path() / "Vexilo" / "app.vexilo.macos.json");
    ASSERT_TRUE(store.set("flag", true));
    ASSERT_TRUE(store.set("count", 1));
    ASSERT_TRUE(store.set("ratio", 0.5));
    ASSERT_TRUE(store.set("name", "同译"));

    PreferencesStore reread(store.file());
    EXPECT_EQ(reread.boolean("flag"), true);
    EXPECT_EQ(reread.integer("flag"), std::nullopt) << "a boolean is never the number 1";
    EXPECT_EQ(reread.integer("count"), 1);
    EXPECT_EQ(reread.boolean("count"), std::nullopt);
    EXPECT_EQ(reread.number("ratio"), 0.5);
    EXPECT_EQ(reread.string("name"), "同译");
    EXPECT_EQ(reread.string("missing"), std::nullopt);

    ASSERT_TRUE(reread.remove("count"));
    EXPECT_EQ(store.value("count"), std::nullopt);
}

TEST(PreferencesStore, WritesPrivateFilesInAPrivateFolder) {
    TemporaryFolder folder;
    PreferencesStore store(folder.path() / "Vexilo" / "prefs.json");
    ASSERT_TRUE(store.set("k", "v"));
    struct stat info {};
    ASSERT_EQ(::stat(store.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store.file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(PreferencesStore, UnreadableFileReadsEmptyAndIsKeptAsideOnWrite) {
    TemporaryFolder folder;
    PreferencesStore store(folder.path() / "prefs.json");
    std::ofstream(store.file()) << "{broken";
    EXPECT_EQ(store.all(), nlohmann::json::object());

    ASSERT_TRUE(store.set("k", 1));
    EXPECT_EQ(store.all(), (nlohmann::json{{"k", 1}}));
    int keptAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with("prefs.json.unreadable-")) {
            ++keptAside;
            EXPECT_EQ(vexilo::platform::readWholeFile(entry.path()), "{broken");
        }
    }
    EXPECT_EQ(keptAside, 1);
}

TEST(PreferencesStore, TwoProcessesWritingDifferentKeysLoseNothing) {
    TemporaryFolder folder;
    const auto file = folder.path() / "shared.json";
    constexpr int kKeysPerProcess = 60;
    std::vector<pid_t> children;
    for (const char* prefix : {"a", "b"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PreferencesStore store(file);
            bool ok = true;
            for (int i = 0; i < kKeysPerProcess; ++i) {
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
    EXPECT_EQ(values.size(), 2u * kKeysPerProcess);
    EXPECT_EQ(values.value("a59", -1), 59);
    EXPECT_EQ(values.value("b0", -1), 0);
}
