// The runtime folder's files and the helper's places: what is read of the helper's status files, how its
// text is shown, and which candidates count as the helper.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "TemporaryFolder.h"
#include "app/media/compatible/HelperLocation.h"
#include "app/media/compatible/RuntimeFolder.h"

using namespace vexilo::media;
using vexilo::testing::TemporaryFolder;

namespace {

void writeFile(const std::filesystem::path& file, const std::string& bytes, unsigned mode = 0644) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are written
    // before the mode changes.
    std::ofstream(file, std::ios::binary) << bytes;
    std::filesystem::permissions(file, std::filesystem::perms(mode));
}

}  // namespace

TEST(StatusFile, OnlyBoundedUtf8RegularFilesAreRead) {
    TemporaryFolder folder;
    const auto file = folder.path() / "local.status";
    struct Row {
        const char* situation;
        std::function<void()> arrange;
        std::optional<std::string> expected;
    };
    // The cut row keeps 2 of the 3 bytes of one character. The pipe row checks that a pipe with no
    // writer yields nothing rather than blocking the read.
    const std::vector<Row> rows = {
        {"text", [&] { writeFile(file, "麦克风已连接"); }, "麦克风已连接"},
        {"empty", [&] { writeFile(file, ""); }, ""},
        {"at the limit", [&] { writeFile(file, std::string(kStatusFileLimit, 'a')); },
         std::string(kStatusFileLimit, 'a')},
        {"over the limit", [&] { writeFile(file, std::string(kStatusFileLimit + 1, 'a')); }, std::nullopt},
        {"invalid UTF-8", [&] { writeFile(file, "ok\xff\xfe"); }, std::nullopt},
        {"cut UTF-8", [&] { writeFile(file, std::string("麦").substr(0, 2)); }, std::nullopt},
        {"missing", [] {}, std::nullopt},
        {"a pipe without writer", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, std::nullopt},
        {"a folder", [&] { std::filesystem::create_directory(file); }, std::nullopt},
    };
    for (const Row& row : rows) {
        // Clears whatever the previous row left, whether a file, a pipe or a folder, so each row
        // starts from nothing.
        std::filesystem::remove_all(file);
        row.arrange();
        EXPECT_EQ(readStatusFile(file), row.expected) << row.situation;
    }
}

TEST(StatusFile, ShownTextHasNoControlCharactersAndIsCut) {
    // The literal is split so that "\x7f" is not read together with "e" as one longer hex escape.
    // Tab, CR, DEL and U+0085 each become a space, and the newline stays.
    EXPECT_EQ(shownStatusText("a\tb\rc\nd\x7f"
                              "e\u0085f"),
              "a b c\nd e f");
    const std::string chinese = std::string("麦") + std::string(600, 'x');
    // The limit counts characters, not bytes, so the three-byte character counts as one and
    // kShownStatusCharacters - 1 'x's follow it.
    const std::string shown = shownStatusText(chinese);
    EXPECT_EQ(shown, std::string("麦") + std::string(kShownStatusCharacters - 1, 'x'));
}

TEST(RuntimeFolder, IsNewPrivateAndNeedsItsParent) {
    TemporaryFolder parent;
    const auto first = createRuntimeFolder(parent.path());
    const auto second = createRuntimeFolder(parent.path());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(vexilo::testing::modeOf(*first), 0700u);
    // A missing parent fails with ENOENT, and the parent is not created.
    const auto missing = createRuntimeFolder(parent.path() / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(parent.path() / "absent"));

    // The pipe is opened non-blocking for reading, so reading it while empty fails with EAGAIN
    // instead of waiting.
    const auto pipe = openAudioPipe(*first / "local.pcm");
    ASSERT_TRUE(pipe);
    char byte = 0;
    EXPECT_EQ(::read(pipe->get(), &byte, 1), -1) << "empty and non-blocking";
    EXPECT_EQ(errno, EAGAIN);
    // The pipe is created anew on each open, so a second open of the same path fails with EEXIST.
    const auto again = openAudioPipe(*first / "local.pcm");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), EEXIST);

    writeStopFile(*first);
    EXPECT_EQ(std::filesystem::file_size(*first / "stop-audio"), 0u);
    removeRuntimeFolder(*first);
    EXPECT_FALSE(std::filesystem::exists(*first));
}

TEST(HelperLocation, FirstExecutableRegularFileInInstalledPlaces) {
    TemporaryFolder home;
    TemporaryFolder root;
    // Candidates are tried in this order: the home's .local/bin, then usr/local/bin, then usr/bin
    // under the root.
    const auto candidates = helperCandidates(home.path(), root.path());
    const std::vector<std::filesystem::path> expected = {home.path() / ".local/bin/lorvane",
                                                         root.path() / "usr/local/bin/lorvane",
                                                         root.path() / "usr/bin/lorvane"};
    ASSERT_EQ(candidates, expected);
    for (const auto& candidate : candidates) {
        std::filesystem::create_directories(candidate.parent_path());
    }
    EXPECT_EQ(findHelper(candidates), std::nullopt);

    writeFile(candidates[2], "#!/bin/sh\n", 0755);
    // findHelper takes the first candidate that is an executable regular file after following
    // links.
    EXPECT_EQ(findHelper(candidates), candidates[2]);
    writeFile(candidates[1], "#!/bin/sh\n", 0644);  // not executable: skipped
    EXPECT_EQ(findHelper(candidates), candidates[2]);
    std::filesystem::create_directory(candidates[0]);  // a folder: skipped
    EXPECT_EQ(findHelper(candidates), candidates[2]);
    std::filesystem::remove(candidates[0]);
    std::filesystem::create_symlink(candidates[2], candidates[0]);  // links are followed
    EXPECT_EQ(findHelper(candidates), candidates[0]);
    std::filesystem::remove(candidates[2]);  // a dangling link is no helper
    EXPECT_EQ(findHelper(candidates), std::nullopt);
}
