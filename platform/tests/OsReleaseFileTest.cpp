/*
 * Writes an os-release file into a temporary folder for each case, or leaves it absent, and checks
 * that OsReleaseFile reports the leading number of VERSION_ID, with 0 for anything it cannot read.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TemporaryFolder.h"
#include "vexilo/platform/OperatingSystemVersion.h"

using vexilo::platform::OsReleaseFile;

TEST(OsReleaseFile, ReadsTheMajorPartOfVersionId) {
    vexilo::testing::TemporaryFolder folder;
    const auto file = folder.path() / "os-release";
    struct Case {
        std::optional<std::string> contents;
        std::int64_t major;
    };
    // Double-quoted, single-quoted and bare values all read, and 22.04 yields 22; a missing key, a
    // word, a negative number or one too large for int64 gives 0.
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n", 12},
        {"VERSION_ID=22.04\n", 22},
        {"VERSION_ID='7'", 7},
        {"ID=arch\n", 0},
        {"VERSION_ID=\"rolling\"\n", 0},
        {"VERSION_ID=\"-3\"\n", 0},
        {"VERSION_ID=99999999999999999999\n", 0},
        {std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // Removing first lets the nullopt case test a missing file rather than the previous case's
        // contents.
        std::filesystem::remove(file);
        if (c.contents) {
            std::ofstream(file) << *c.contents;
        }
        EXPECT_EQ(OsReleaseFile(file).majorVersion(), c.major) << c.contents.value_or("(missing)");
    }
}
