/// \file
/// Profile detection over hand-written Chrome and Chromium folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ExtensionTrees.h"
#include "browser-integration/ChromeProfiles.h"
#include "browser-integration/ExtensionFiles.h"

namespace vexilo::browserintegration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IntegrationTree;
using testing::unpackedEntry;
using testing::writeExtension;
using testing::writeFile;
using testing::writeProfileEntry;

// Minimal extension entries for the counters: location 1 is accepted (location 0 is ignored
// further down), and state 1 or 0 makes judge() return Enabled or Disabled.
const json kEnabled{{"location", 1}, {"state", 1}};
const json kDisabled{{"location", 1}, {"state", 0}};

// The table pins down judge(). An integer state of 1 is Enabled unless disable_reasons is a
// nonzero signed 64-bit integer or a non-empty array. State 0 is Disabled. Any other integer state
// is Undecided unless the reasons say Disabled. A state given as text or as a floating number is
// Undecided, and with no state only non-empty reasons decide.
TEST(ProfileJudgement, DecidesFromStateAndDisableReasons) {
    struct Case {
        json entry;
        ProfileState state;
    };
    // Reading two rows: state 2 with reasons 4 is Disabled because the nonzero reasons decide,
    // while state 2 alone has nothing to decide on and stays Undecided. A reasons value of 1.0 or
    // "x" is not an integer and is read as no reasons at all.
    const Case cases[] = {
        {{{"state", 1}}, ProfileState::Enabled},
        {{{"state", 1}, {"disable_reasons", json::array()}}, ProfileState::Enabled},
        {{{"state", 1}, {"disable_reasons", 0}}, ProfileState::Enabled},
        {{{"state", 1}, {"disable_reasons", "x"}}, ProfileState::Enabled},
        // A number beyond the signed 64-bit range is read as none, as text is, never as the largest number.
        {{{"state", 1}, {"disable_reasons", std::uint64_t{1} << 63U}}, ProfileState::Enabled},
        {{{"state", 1}, {"disable_reasons", 1.0}}, ProfileState::Enabled},
        {{{"state", 1}, {"disable_reasons", -1}}, ProfileState::Disabled},
        {{{"state", 1}, {"disable_reasons", 1}}, ProfileState::Disabled},
        {{{"state", 1}, {"disable_reasons", {2}}}, ProfileState::Disabled},
        {{{"state", 0}}, ProfileState::Disabled},
        {{{"state", 0}, {"disable_reasons", json::array()}}, ProfileState::Disabled},
        {{{"state", 2}, {"disable_reasons", 4}}, ProfileState::Disabled},
        {{{"state", 2}}, ProfileState::Undecided},
        {{{"state", "1"}}, ProfileState::Undecided},
        {{{"state", 1.0}}, ProfileState::Undecided},
        {{{"disable_reasons", {2}}}, ProfileState::Disabled},
        {{{"disable_reasons", json::array()}}, ProfileState::Undecided},  // what Chromium 156 writes
        {json::object(), ProfileState::Undecided},
    };
    for (const auto& c : cases) {
        // The entry's dump goes into the failure message so a failing row names itself.
        EXPECT_EQ(judge(c.entry), c.state) << c.entry.dump();
    }
}

// Only folders named exactly "Default" or "Profile " followed by digits count. Lowercase names, a
// missing or non-digit number, a trailing space, a leading dot and the Guest and System folders
// are all refused.
TEST(ProfileWalk, TakesDefaultAndNumberedProfilesOfBothBrowsers) {
    IntegrationTree tree;
    for (const char* name : {"Default", "Profile 1", "Profile 12", "Profile", "Profile a", "Profile 1 ",
                             "profile 2", "Guest Profile", "System Profile", ".Default"}) {
        fs::create_directories(tree.chrome() / name);
    }
    fs::create_directories(tree.chromium() / "Default");
    // A regular file is refused even though its name is a valid profile name.
    writeFile(tree.chrome() / "Profile 3", "a file, not a folder");
    // A link named like a profile is refused even though it leads to the real Default folder, so
    // four profiles remain.
    fs::create_directory_symlink(tree.chrome() / "Default", tree.chrome() / "Profile 4");
    std::vector<fs::path> expected{tree.chrome() / "Default", tree.chrome() / "Profile 1",
                                   tree.chrome() / "Profile 12", tree.chromium() / "Default"};
    auto found = profileDirectories(tree.paths());
    ASSERT_EQ(found.size(), expected.size());
    // Chrome's profiles come first, each browser in its listing order.
    EXPECT_EQ(found.back(), expected.back());
    // Within one browser the order follows the directory listing, which the file system leaves
    // unspecified, so the full comparison uses sorted copies.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    // A linked browser folder has no profiles.
    fs::remove_all(tree.chromium());
    // Chromium's folder becomes a link to Chrome's. Had it been followed, Chrome's three profiles
    // would be counted twice; only the three reached through the real folder remain.
    fs::create_directory_symlink(tree.chrome(), tree.chromium());
    EXPECT_EQ(profileDirectories(tree.paths()).size(), 3U);
}

// As the later cases show, the ProfileCounts fields read in order as enabled, disabled and
// undecided profiles. An empty tree counts nothing, and empty counts get a status text of their
// own.
TEST(ProfileCounts, AddUpOverBothBrowsersFromTheFirstFileWithAnEntry) {
    IntegrationTree tree;
    EXPECT_EQ(countProfiles(tree.paths()), ProfileCounts{});
    EXPECT_EQ(extensionStatus({}), "Chrome 插件：尚未检测到安装记录");

    // Tally for this test: Chrome Default and Chromium Default are enabled, while Chromium Profile
    // 2 and Chrome Profile 1 are disabled, giving {2, 2, 0} below.
    writeProfileEntry(tree.chrome(), "Default", "Preferences", kEnabled);
    writeProfileEntry(tree.chromium(), "Default", "Preferences", kEnabled);
    writeProfileEntry(tree.chromium(), "Profile 2", "Preferences", kDisabled);
    // "Secure Preferences" wins: its disabled entry hides the enabled one.
    writeProfileEntry(tree.chrome(), "Profile 1", "Secure Preferences", kDisabled);
    // This entry is written after the Secure Preferences entry, yet it loses: the order of writing
    // does not matter, only which file is preferred.
    writeProfileEntry(tree.chrome(), "Profile 1", "Preferences", kEnabled);
    // Location 0 is ignored even when enabled.
    writeProfileEntry(tree.chrome(), "Profile 5", "Preferences", {{"location", 0}, {"state", 1}});
    // Files of every bad shape count for nothing.
    writeFile(tree.chrome() / "Profile 6" / "Preferences", R"({"extensions":{"settings":{"jmkanpp)");
    // Profile 6 above holds JSON cut off partway through; Profile 7 holds bytes that are not valid
    // UTF-8.
    writeFile(tree.chrome() / "Profile 7" / "Preferences", "\xff\xfe garbage");
    fs::create_directories(tree.chrome() / "Profile 8");
    // A FIFO stands in place of the file, and reading it must not block the count waiting for a
    // writer.
    ASSERT_EQ(::mkfifo((tree.chrome() / "Profile 8" / "Preferences").c_str(), 0600), 0);
    fs::create_directories(tree.chrome() / "Profile 9");
    // A link to Default's enabled Preferences. Had it been followed, the enabled count would be 3,
    // not 2.
    fs::create_symlink(tree.chrome() / "Default" / "Preferences",
                       tree.chrome() / "Profile 9" / "Preferences");
    // A folder named Preferences, which is not a file to read.
    fs::create_directories(tree.chrome() / "Profile 10" / "Preferences");

    const ProfileCounts counts = countProfiles(tree.paths());
    // Profiles 5 to 10 add nothing, so the counts stay at the four valid profiles: {2, 2, 0}.
    EXPECT_EQ(counts, (ProfileCounts{2, 2, 0}));
    EXPECT_TRUE(counts.detected());
    // The enabled count, 2 here, is written into the status text. With no enabled profile, any
    // disabled profile selects one text, and undecided profiles alone select another.
    EXPECT_EQ(extensionStatus(counts), "Chrome 插件：已在 2 个 Chrome 个人资料中启用");
    EXPECT_EQ(extensionStatus({0, 1, 3}), "Chrome 插件：已检测到，但未启用");
    EXPECT_EQ(extensionStatus({0, 0, 3}), "Chrome 插件：已检测到，请在扩展管理确认状态");
}

// Default has an enabled Preferences and a disabled Secure Preferences, so at first the disabled
// entry wins: {0, 1, 0}.
TEST(ProfileCounts, SkipPreferenceFilesAbove64MiB) {
    IntegrationTree tree;
    const auto file = tree.chrome() / "Default" / "Secure Preferences";
    writeProfileEntry(tree.chrome(), "Default", "Preferences", kEnabled);
    writeProfileEntry(tree.chrome(), "Default", "Secure Preferences", kDisabled);
    EXPECT_EQ(countProfiles(tree.paths()), (ProfileCounts{0, 1, 0}));
    // Sparse files: the limit is decided before anything is read.
    fs::resize_file(file, kMaximumJsonFileBytes);
    // resize_file grows the file with a hole, so the limit is never actually written. A file of
    // exactly the limit still reads in full, and one byte more fails with EFBIG, so the limit is
    // inclusive.
    EXPECT_EQ(readRegularFile(file, kMaximumJsonFileBytes)->size(), kMaximumJsonFileBytes);
    fs::resize_file(file, kMaximumJsonFileBytes + 1);
    EXPECT_EQ(readRegularFile(file, kMaximumJsonFileBytes).error(), EFBIG);
    // The oversized file is skipped and the profile falls back to "Preferences".
    EXPECT_EQ(countProfiles(tree.paths()), (ProfileCounts{1, 0, 0}));
}

// loadedExtensionDirectories lists folders named by unpacked entries that carry the given key and
// an origin file, lie below home, are reached without links and sit outside the installation. The
// profile count applies fewer of these conditions.
TEST(LoadedCopies, AreCopiesOfThisExtensionBelowHomeOutsideTheInstallation) {
    IntegrationTree tree;
    const auto home = tree.home().path();
    // An installation inside the home folder, so its own copy passes the path check.
    const auto paths = IntegrationPaths::forPrefix(home / "opt" / "vexilo");
    writeExtension(paths.sourceExtension(), "0.5.5");
    // A second copy inside the installation's resources shows that any folder within the
    // installation is left out of the listing, not only the source.
    writeExtension(paths.resources() / "Spare", "0.5.5");
    const auto copyA = home / "copies" / "a";
    const auto copyB = home / "copies" / "b";
    const auto otherKey = home / "copies" / "other-key";
    const auto noOrigin = home / "copies" / "no-origin";
    const auto linked = home / "copies" / "linked";
    writeExtension(copyA, "0.5.5");
    // copyB is older than the source, yet it is still listed: the listing does not filter by
    // version.
    writeExtension(copyB, "0.5.4");
    writeExtension(otherKey, "0.5.5");
    // This folder has the same files as the others but another manifest key, so it does not match
    // the requested key.
    writeFile(otherKey / "manifest.json", R"({"version":"0.5.5","key":"another"})");
    writeExtension(noOrigin, "0.5.5");
    // Without native-origin.txt this copy is left out of the listing but is still counted below.
    fs::remove(noOrigin / "native-origin.txt");
    // A link to copyA: a folder reached through it is refused.
    fs::create_directory_symlink(copyA, linked);

    struct Profile {
        fs::path data;
        const char* name;
        const char* file;
        json entry;
    };
    const Profile profiles[] = {
        {tree.chrome(), "Default", "Secure Preferences", unpackedEntry(copyB)},
        {tree.chrome(), "Default", "Preferences", unpackedEntry(copyA)},  // both files are read
        {tree.chromium(), "Default", "Preferences", unpackedEntry(copyA.string() + "/")},  // listed once
        {tree.chrome(), "Profile 1", "Preferences", unpackedEntry(otherKey)},
        {tree.chrome(), "Profile 2", "Preferences", unpackedEntry(noOrigin)},
        {tree.chrome(), "Profile 3", "Preferences", unpackedEntry(paths.sourceExtension())},
        {tree.chrome(), "Profile 7", "Preferences",
         unpackedEntry(paths.resources() / "Spare", {{"state", 0}})},
        {tree.chrome(), "Profile 4", "Preferences", unpackedEntry(linked)},
        {tree.chrome(), "Profile 5", "Preferences", {{"location", 1}, {"path", copyA.string()}}},
        {tree.chrome(), "Profile 6", "Preferences", unpackedEntry("relative/copy")},
    };
    // Chrome Default gets both files, each naming a different copy, so the listing reads both
    // rather than preferring one.
    for (const auto& p : profiles) {
        writeProfileEntry(p.data, p.name, p.file, p.entry);
    }
    // For the count at the end: Chrome Default (Secure Preferences wins), Chromium Default,
    // Profile 2 and Profile 3 are enabled (4). Profile 7 is disabled (1), and Profile 5 is
    // undecided (1).
    const auto source = paths.sourceExtension();
    // copyA is named by Chrome and again by Chromium with a trailing slash, yet it appears once,
    // and the result holds a before b.
    EXPECT_EQ(loadedExtensionDirectories(paths, source, testing::kExtensionKey), (std::vector{copyA, copyB}));
    // No copy's manifest carries this key; otherKey's says "another", so the match is on the exact
    // key text.
    EXPECT_TRUE(loadedExtensionDirectories(paths, source, "another key").empty());

    // The status counts the copy without an origin file and the installation's own copies, not the copy of
    // another key, the linked copy or the relative path; location 1 needs no folder (and has no state).
    EXPECT_EQ(countProfiles(paths), (ProfileCounts{4, 1, 1}));
}

}  // namespace
}  // namespace vexilo::browserintegration
