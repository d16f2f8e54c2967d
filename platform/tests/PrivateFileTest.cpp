/*
 * Checks how readWholeFile tells content, empty and missing apart: a missing file reads as a
 * successful nullopt, an empty file as empty text, and another failure, such as a folder, as an
 * error carrying errno.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "TemporaryFolder.h"
#include "vexilo/platform/PrivateFile.h"

using vexilo::platform::readWholeFile;
using vexilo::testing::TemporaryFolder;

TEST(PrivateFile, ReadsOnlyAMissingFileAsNothing) {
    TemporaryFolder folder;
    std::ofstream(folder.path() / "present") << "contents";
    std::ofstream(folder.path() / "empty");
    EXPECT_EQ(readWholeFile(folder.path() / "present").value(), "contents");
    EXPECT_EQ(readWholeFile(folder.path() / "empty").value(), "");
    EXPECT_EQ(readWholeFile(folder.path() / "missing").value(), std::nullopt);

    const auto folderRead = readWholeFile(folder.path());
    ASSERT_FALSE(folderRead) << "a folder is not a missing file";
    EXPECT_EQ(folderRead.error(), EISDIR);
}
