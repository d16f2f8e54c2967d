/// \file
/// The synchronisation of staged and loaded copies and host manifests, and the registration check, on a
/// private home with a staged installation prefix.
#include <gtest/gtest.h>

#include "ExtensionTrees.h"
#include "browser-integration/ExtensionStaging.h"
#include "vexilo/platform/ErrorText.h"

namespace vexilo::browserintegration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FileStamp;
using testing::IntegrationTree;
using testing::readFile;
using testing::stampOf;
using testing::unpackedEntry;
using testing::writeExtension;
using testing::writeFile;
using testing::writeProfileEntry;
using vexilo::testing::modeOf;

/// Every item below `folder`, to show a failure wrote nothing.
std::vector<fs::path> itemsBelow(const fs::path& folder) {
    // The iterator is built with an error_code, so a missing folder gives an empty list rather
    // than an exception.
    std::vector<fs::path> items;
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(folder, ignored), end; it != end; ++it) {
        items.push_back(it->path());
    }
    return items;
}

// Only direct children are looked at, and any name with the stage prefix counts as a leftover.
// This directory_iterator throws if the folder itself is missing.
bool hasStageDebris(const fs::path& folder) {
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().filename().string().starts_with("ChromeExtension-stage-")) {
            return true;
        }
    }
    return false;
}

// A fresh tree has no registration. The first synchronize copies the source extension into the
// staged folder and writes one host manifest per browser, and only after that does registered()
// become true.
TEST(ExtensionStaging, StagesTheExtensionAndWritesOwnerOnlyManifestsForBothBrowsers) {
    IntegrationTree tree;
    const auto paths = tree.paths();
    const ExtensionStaging staging(paths);
    EXPECT_FALSE(staging.registered());
    const auto first = staging.synchronize();
    ASSERT_TRUE(first) << first.error().description;
    // Neither count rises, because no profile has loaded a copy; the staged folder counts only
    // when a browser loaded it, as a later test shows.
    EXPECT_EQ(first->updatedCount, 0);
    EXPECT_EQ(first->preservedCount, 0);
    EXPECT_EQ(readFile(paths.stagedExtension() / "scripts" / "background.js"), "// worker\n");

    // The manifest is compared byte for byte, so the key order, the two-space indent and the lack
    // of a final newline are all fixed. "path" is the installation's host program.
    const std::string expected = R"({
  "allowed_origins": [
    "chrome-extension://jmkanppobnclnhbgapbjecmcgfboecmn/"
  ],
  "description": "Vexilo browser translation bridge",
  "name": "app.vexilo.browser",
  "path": ")" + paths.hostProgram().string() +
                                 R"(",
  "type": "stdio"
})";
    for (const auto& manifest : paths.hostManifests()) {
        EXPECT_EQ(readFile(manifest), expected);
        // Each manifest is owner-only, and both folder levels created for it are 0700.
        EXPECT_EQ(modeOf(manifest), 0600U);
        EXPECT_EQ(modeOf(manifest.parent_path()), 0700U);  // created with its missing parents
        EXPECT_EQ(modeOf(manifest.parent_path().parent_path()), 0700U);
    }
    // The staged folder is owner-only too, and no stage folder is left behind in the support
    // folder.
    EXPECT_EQ(modeOf(paths.stagedExtension()), 0700U);
    EXPECT_FALSE(hasStageDebris(paths.support));
    EXPECT_TRUE(staging.registered());

    // A second run writes nothing.
    const std::vector<fs::path> watched{paths.stagedExtension(), paths.stagedExtension() / "manifest.json",
                                        paths.hostManifests()[0], paths.hostManifests()[1]};
    // The staged folder, its manifest and both host manifests are stamped before and after a
    // second run, to show that none was rewritten.
    std::vector<FileStamp> before;
    for (const auto& item : watched) {
        before.push_back(stampOf(item));
    }
    const auto second = staging.synchronize();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->updatedCount, 0);
    for (std::size_t i = 0; i < watched.size(); ++i) {
        EXPECT_EQ(stampOf(watched[i]), before[i]) << watched[i];
    }

    // A manifest with the right bytes but mode 0644 only has its mode changed.
    fs::permissions(paths.hostManifests()[1], fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(staging.synchronize());
    // The manifest was set to 0644 above. After synchronising, its mode is 0600 again, while its
    // stamp (index 3 of watched) matches the first run's, so the content was not rewritten.
    EXPECT_EQ(modeOf(paths.hostManifests()[1]), 0600U);
    EXPECT_EQ(stampOf(paths.hostManifests()[1]), before[3]);
}

// Three loaded copies: the 0.5.6 copy is kept untouched, while the 0.5.5 copy with different
// content and the 0.5.4 copy are both rewritten to the source's files. That gives preserved 1 and
// updated 2.
TEST(ExtensionStaging, UpdatesOlderAndDifferentLoadedCopiesAndPreservesNewerOnes) {
    IntegrationTree tree;
    const auto paths = tree.paths();
    const auto home = tree.home().path();
    const auto newer = home / "copies" / "newer";
    const auto same = home / "copies" / "same";
    const auto older = home / "copies" / "older";
    writeExtension(newer, "0.5.6", "// newer\n");
    writeExtension(same, "0.5.5", "// changed\n");
    writeExtension(older, "0.5.4");
    writeProfileEntry(tree.chrome(), "Default", "Preferences", unpackedEntry(newer));
    writeProfileEntry(tree.chrome(), "Profile 1", "Preferences", unpackedEntry(same));
    // The older copy is named only in Chromium's Secure Preferences, so both browsers and both
    // preference files are searched.
    writeProfileEntry(tree.chromium(), "Default", "Secure Preferences", unpackedEntry(older));
    const auto newerStamp = stampOf(newer / "scripts" / "background.js");

    const ExtensionStaging staging(paths);
    const auto result = staging.synchronize();
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->preservedCount, 1);
    EXPECT_EQ(result->updatedCount, 2);
    // The expected order (newer, older, same) is path order, not the order in which the profiles
    // name the copies.
    EXPECT_EQ(result->loadedDirectories, (std::vector{newer, older, same}));
    // The preserved copy's file keeps its stamp: it was not touched at all.
    EXPECT_EQ(stampOf(newer / "scripts" / "background.js"), newerStamp);
    for (const auto& copy : {same, older, paths.stagedExtension()}) {
        EXPECT_EQ(readFile(copy / "scripts" / "background.js"), "// worker\n") << copy;
        // No stage folder is left beside any replaced copy.
        EXPECT_FALSE(hasStageDebris(copy.parent_path()));
    }

    // A second run finds the replaced copies current, and the newer copy is preserved again.
    const auto again = staging.synchronize();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->updatedCount, 0);
    EXPECT_EQ(again->preservedCount, 1);
}

// The staged folder is rewritten whenever it differs from the source, but it counts as updated
// only when some profile loaded it.
TEST(ExtensionStaging, CountsTheStagedFolderOnlyWhenABrowserLoadedIt) {
    IntegrationTree tree;
    const auto paths = tree.paths();
    writeExtension(paths.stagedExtension(), "0.5.4");
    writeProfileEntry(tree.chromium(), "Default", "Preferences", unpackedEntry(paths.stagedExtension()));
    const auto result = ExtensionStaging(paths).synchronize();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->updatedCount, 1);
    EXPECT_EQ(result->loadedDirectories, std::vector{paths.stagedExtension()});

    // With Chromium's folder gone, no profile names the staged folder. The outdated staged copy is
    // still brought up to the source's manifest, yet nothing is counted.
    fs::remove_all(tree.chromium());
    writeExtension(paths.stagedExtension(), "0.5.4");
    const auto unloaded = ExtensionStaging(paths).synchronize();
    ASSERT_TRUE(unloaded);
    EXPECT_EQ(unloaded->updatedCount, 0);
    EXPECT_EQ(unloaded->preservedCount, 0);
    EXPECT_EQ(readFile(paths.stagedExtension() / "manifest.json"),
              readFile(paths.sourceExtension() / "manifest.json"));
}

// Each case spoils one part of a fresh installation. synchronize must fail with the listed error
// category and a description, and must leave home empty, so nothing is written before the checks
// pass.
TEST(ExtensionStaging, AnIncompleteInstallationWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(const IntegrationPaths&)> spoil;
        std::optional<BrowserSetupError> error;
    };
    // merge_patch deletes a key set to null and replaces the others, so each case changes exactly
    // one manifest field.
    const auto manifestWith = [](const json& changes) {
        return [changes](const IntegrationPaths& paths) {
            auto manifest = json::parse(readFile(paths.sourceExtension() / "manifest.json"));
            manifest.merge_patch(changes);
            writeFile(paths.sourceExtension() / "manifest.json", manifest.dump());
        };
    };
    // An unparsable manifest is the only case with no error category; it still carries a
    // description.
    const Case cases[] = {
        {"no extension", [](const auto& p) { fs::remove_all(p.sourceExtension()); },
         BrowserSetupError::ResourceMissing},
        {"no origin file", [](const auto& p) { fs::remove(p.sourceExtension() / "native-origin.txt"); },
         BrowserSetupError::ExtensionIdentityMissing},
        {"no key", manifestWith({{"key", nullptr}}), BrowserSetupError::ExtensionIdentityMissing},
        {"empty key", manifestWith({{"key", ""}}), BrowserSetupError::ExtensionIdentityMissing},
        {"five numbers", manifestWith({{"version", "0.5.5.1.2"}}),
         BrowserSetupError::ExtensionIdentityMissing},
        {"manifest array", [](const auto& p) { writeFile(p.sourceExtension() / "manifest.json", "[]"); },
         BrowserSetupError::ExtensionIdentityMissing},
        {"manifest not JSON", [](const auto& p) { writeFile(p.sourceExtension() / "manifest.json", "{"); },
         std::nullopt},
        {"no host", [](const auto& p) { fs::remove(p.hostProgram()); }, BrowserSetupError::HostMissing},
        {"host not executable",
         [](const auto& p) { fs::permissions(p.hostProgram(), fs::perms::owner_read); },
         BrowserSetupError::HostMissing},
        {"host a folder",
         [](const auto& p) {
             // A folder stands where the host program should be.
             fs::remove(p.hostProgram());
             fs::create_directories(p.hostProgram());
         },
         BrowserSetupError::HostMissing},
        {"link in the extension",
         [](const auto& p) { fs::create_symlink("manifest.json", p.sourceExtension() / "link"); },
         BrowserSetupError::UnsafePath},
    };
    for (const auto& c : cases) {
        IntegrationTree tree;
        c.spoil(tree.paths());
        const auto result = ExtensionStaging(tree.paths()).synchronize();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().error, c.error) << c.name;
        EXPECT_FALSE(result.error().description.empty());
        // Home must still be empty: not even a support folder or a manifest folder was created.
        EXPECT_EQ(itemsBelow(tree.home().path()), std::vector<fs::path>{}) << c.name;
    }
}

// The prefix gains a 0xff byte, which is not valid UTF-8. The host path would go into the
// manifest's JSON "path", so synchronize fails with EILSEQ's text instead of writing anything.
TEST(ExtensionStaging, AHostPathThatIsNotUtf8WritesNothing) {
    IntegrationTree tree;
    auto paths = tree.paths();
    paths.prefix = tree.prefix() / "Vexilo \xff";
    fs::create_directories(paths.prefix);
    // share and bin move under the new prefix, so the installation is otherwise complete and only
    // the encoding can fail.
    fs::rename(tree.prefix() / "share", paths.prefix / "share");
    fs::rename(tree.prefix() / "bin", paths.prefix / "bin");
    const auto result = ExtensionStaging(paths).synchronize();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, platform::errorText(EILSEQ));
    EXPECT_EQ(itemsBelow(tree.home().path()), std::vector<fs::path>{});
}

// A first synchronize succeeds, and each link is added afterwards, to show that an up-to-date copy
// does not skip the link check.
TEST(ExtensionStaging, RefusesPathsThroughLinksEvenWhenCurrent) {
    IntegrationTree tree;
    const auto paths = tree.paths();
    ASSERT_TRUE(ExtensionStaging(paths).synchronize());

    // The support folder moved elsewhere in home and linked back: the staged copy is current, yet refused.
    const auto moved = tree.home().path() / "moved";
    // The support folder is moved and a link is put in its place, so every path still resolves to
    // the same current files.
    fs::rename(paths.support, moved);
    fs::create_directory_symlink(moved, paths.support);
    const auto linkedSupport = ExtensionStaging(paths).synchronize();
    ASSERT_FALSE(linkedSupport);
    EXPECT_EQ(linkedSupport.error().error, BrowserSetupError::UnsafePath);
    // The description is the fixed text for UnsafePath.
    EXPECT_EQ(linkedSupport.error().description,
              "插件路径含符号链接或不属于当前用户目录，已停止自动更新以保护原文件。");
    // The link is removed and the folder moved back, so the next step starts from a working tree.
    fs::remove(paths.support);
    fs::rename(moved, paths.support);

    // A link inside the staged folder stops its replacement.
    fs::create_symlink("/etc/passwd", paths.stagedExtension() / "link");
    // The link's target lies outside home, and synchronize fails with UnsafePath rather than
    // replacing the folder.
    const auto linkedStage = ExtensionStaging(paths).synchronize();
    ASSERT_FALSE(linkedStage);
    EXPECT_EQ(linkedStage.error().error, BrowserSetupError::UnsafePath);
    fs::remove(paths.stagedExtension() / "link");

    // A linked Chromium folder: neither browser's manifest is written.
    fs::remove(paths.hostManifests()[0]);
    // Chrome's manifest was just removed, so its absence afterwards shows that the linked Chromium
    // folder stopped both manifests, not only Chromium's.
    const auto away = tree.home().path() / "elsewhere";
    fs::rename(tree.chromium(), away);
    fs::create_directory_symlink(away, tree.chromium());
    const auto linkedBrowser = ExtensionStaging(paths).synchronize();
    ASSERT_FALSE(linkedBrowser);
    EXPECT_EQ(linkedBrowser.error().error, BrowserSetupError::UnsafePath);
    EXPECT_FALSE(fs::exists(paths.hostManifests()[0]));
}

// The copy step is injected here. This one creates part of a copy and then fails, and synchronize
// must pass its description through unchanged and remove what it staged.
TEST(ExtensionStaging, AFailedCopyLeavesNoPartialCopyBehind) {
    IntegrationTree tree;
    const auto paths = tree.paths();
    const auto failingCopy = [](const fs::path& source,
                                const fs::path& destination) -> Expected<void, SetupFailure> {
        fs::create_directories(destination / "scripts");
        fs::copy_file(source / "manifest.json", destination / "manifest.json");
        // The text given to SetupFailure::system comes back as the failure's description.
        return Unexpected(SetupFailure::system("No space left on device"));
    };
    const auto result = ExtensionStaging(paths, failingCopy).synchronize();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, "No space left on device");
    EXPECT_FALSE(hasStageDebris(paths.support));
    // No staged folder appears, and Chrome's manifest is absent because the copy comes before the
    // manifests.
    EXPECT_FALSE(fs::exists(paths.stagedExtension()));
    EXPECT_FALSE(fs::exists(paths.hostManifests()[0]));  // a failure before the manifests writes none
}

// Each case starts from a freshly synchronised tree. A change to a manifest's path, origins, name
// or type, a missing manifest, unparsable JSON or a missing host program each end the
// registration.
TEST(ExtensionStaging, RegistrationNeedsBothManifestsToNameThisHostAndAStagedManifest) {
    struct Case {
        const char* name;
        std::function<void(const IntegrationPaths&)> change;
    };
    const auto editManifest = [](std::size_t browser, const json& changes) {
        return [browser, changes](const IntegrationPaths& paths) {
            const auto file = paths.hostManifests()[browser];
            auto manifest = json::parse(readFile(file));
            manifest.merge_patch(changes);
            writeFile(file, manifest.dump());
        };
    };
    const Case cases[] = {
        {"another host", editManifest(0, {{"path", "/opt/other/bin/vexilo-browser-host"}})},
        {"two origins", editManifest(1, {{"allowed_origins", {kExtensionOrigin, "chrome-extension://x/"}}})},
        {"another name", editManifest(1, {{"name", "app.vexilo.other"}})},
        {"another type", editManifest(0, {{"type", "socket"}})},
        {"no staged manifest", [](const auto& p) { fs::remove(p.stagedExtension() / "manifest.json"); }},
        {"no Chromium manifest", [](const auto& p) { fs::remove(p.hostManifests()[1]); }},
        {"manifest not JSON", [](const auto& p) { writeFile(p.hostManifests()[0], "{"); }},
        {"host gone", [](const auto& p) { fs::remove(p.hostProgram()); }},
    };
    for (const auto& c : cases) {
        IntegrationTree tree;
        const ExtensionStaging staging(tree.paths());
        ASSERT_TRUE(staging.synchronize());
        // A changed description and a 0777 mode (fs::perms::all) leave the registration intact, so
        // registered() examines neither.
        editManifest(0, {{"description", "changed"}})(tree.paths());  // not examined
        fs::permissions(tree.paths().hostManifests()[0], fs::perms::all);
        ASSERT_TRUE(staging.registered()) << c.name;
        c.change(tree.paths());
        EXPECT_FALSE(staging.registered()) << c.name;
    }
}

}  // namespace
}  // namespace vexilo::browserintegration
