/// \file
/// The home-folder path check, origin files, manifest versions, folder snapshots and the entry reader.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ExtensionTrees.h"
#include "browser-integration/ExtensionEntryReader.h"
#include "browser-integration/ExtensionFiles.h"
#include "common/Digest.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::browserintegration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::writeFile;
using vexilo::testing::TemporaryFolder;

bool isUnsafePath(const SetupFailure& failure) {
    return failure.error == BrowserSetupError::UnsafePath;
}

// safeUserPath(home, path, requireFolder) accepts only places strictly below home whose existing
// components are not links. With requireFolder set, the place must also be an existing folder;
// without it, a path not yet created is fine.
TEST(SafeUserPath, AcceptsOnlyLinkFreePlacesStrictlyInsideHome) {
    TemporaryFolder home;
    TemporaryFolder outside;
    const fs::path h = home.path();
    fs::create_directories(h / "real" / "sub");
    writeFile(h / "real" / "file", "x");
    fs::create_directory_symlink(h / "real", h / "linked");
    fs::create_symlink(outside.path(), h / "away");
    // A path with an embedded NUL, built from a std::string so the NUL survives into the path.
    const std::string withNul = (h / "real").string() + std::string(1, '\0') + "x";
    struct Case {
        fs::path path;
        bool requireFolder;
        bool safe;
    };
    const Case cases[] = {
        {h, false, false},                                   // the home folder itself
        {h.string() + "/", false, false},                    // the same with a trailing slash
        {h / "missing" / "file.json", false, true},          // not yet written, two levels down
        {h / "missing" / "file.json", true, false},          // but not an existing folder
        {h / "real" / "sub", true, true},                    //
        {h / "real" / "sub/", true, true},                   // a trailing slash is the same folder
        {h / "real" / "file", true, false},                  // a file is not a folder
        {h / "real" / "file", false, true},                  //
        {h / "linked", false, false},                        // a link itself
        {h / "linked" / "sub", true, false},                 // a place below a link, existing
        {h / "linked" / "new", false, false},                // or not
        {h / "away" / "x", false, false},                    // a link leading out of home
        {h / "real" / ".." / "linked" / "x", false, false},  // tested as home/linked/x
        {h / "linked" / ".." / "real" / "sub", true, true},  // tested as home/real/sub
        {h.string() + "x/file", false, false},               // a sibling whose name starts like home
        {outside.path(), true, false},                       // outside home
        {"/usr/bin", true, false},                           //
        {"relative/path", false, false},                     //
        {withNul, false, false},                             // a NUL character
    };
    // The path and the flag go into the failure message to identify the row.
    for (const auto& c : cases) {
        EXPECT_EQ(safeUserPath(h, c.path, c.requireFolder), c.safe)
            << c.path << " folder " << c.requireFolder;
    }
    // A linked folder high up (the XDG data folder, say) refuses everything below it.
    fs::create_directory_symlink(outside.path(), h / ".local");
    // Nothing below .local exists, yet the link at its top is enough for refusal.
    EXPECT_FALSE(safeUserPath(h, h / ".local" / "share" / "Vexilo" / "ChromeExtension", false));
}

// allowedOrigin reads native-origin.txt in the folder and trims surrounding spaces, tabs, CR and
// LF. It accepts the text only when it equals kExtensionOrigin exactly, and every refusal reports
// ExtensionIdentityMissing.
TEST(AllowedOrigin, AcceptsExactlyTheProductOriginTrimmed) {
    TemporaryFolder folder;
    const auto origin = folder.path() / "native-origin.txt";
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {std::string(kExtensionOrigin) + "\n", true},
        {std::string(" \t") + kExtensionOrigin + "\r\n\n", true},
        {"chrome-extension://jmkanppobnclnhbgapbjecmcgfboecmn", false},  // no trailing slash
        {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same origin file.
        writeFile(origin, c.text);
        const auto read = allowedOrigin(folder.path());
        EXPECT_EQ(read.hasValue(), c.accepted) << c.text;
        // The error category is checked only when reading failed.
        if (!read) {
            EXPECT_EQ(read.error().error, BrowserSetupError::ExtensionIdentityMissing);
        }
    }
    // A missing origin file is refused as well.
    fs::remove(origin);
    EXPECT_FALSE(allowedOrigin(folder.path()));
    // A FIFO is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo(origin.c_str(), 0600), 0);
    EXPECT_FALSE(allowedOrigin(folder.path()));
}

// manifestVersion takes a string of one to four dot-separated decimal fields, each from 0 to
// 65535, with leading zeros allowed, and pads missing fields with zeros. Signs, empty fields,
// overflow and non-string versions give nullopt.
TEST(ManifestVersion, ReadsOneToFourNumbersPaddedWithZeros) {
    struct Case {
        json version;
        std::optional<ExtensionVersion> expected;
    };
    const Case cases[] = {
        {"1.2.3.4", ExtensionVersion{1, 2, 3, 4}},
        {"1.2", ExtensionVersion{1, 2, 0, 0}},
        {"7", ExtensionVersion{7, 0, 0, 0}},
        {"0.5.65535", ExtensionVersion{0, 5, 65535, 0}},
        {"007.1", ExtensionVersion{7, 1, 0, 0}},
        {"1.2.3.4.5", std::nullopt},
        {"1..2", std::nullopt},
        {"", std::nullopt},
        {"1.2.", std::nullopt},
        {"1.a", std::nullopt},
        {"1.65536", std::nullopt},
        {"1.-1", std::nullopt},
        {"1.+1", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {1.2, std::nullopt},
        {12, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each version is wrapped in a one-key manifest object.
        EXPECT_EQ(manifestVersion(json{{"version", c.version}}), c.expected) << c.version.dump();
    }
    // A manifest with no version key also gives nullopt.
    EXPECT_EQ(manifestVersion(json::object()), std::nullopt);
}

// snapshot maps each path relative to the root to "directory" for a folder or to a hex digest for
// a file, hidden names included. An empty folder gives an empty map.
TEST(Snapshot, MapsFoldersAndFileDigestsIncludingHiddenItems) {
    TemporaryFolder folder;
    EXPECT_EQ(snapshot(folder.path()).value(), ExtensionSnapshot{});
    writeFile(folder.path() / "a" / "b.txt", "hello");
    writeFile(folder.path() / ".hidden", "");
    // b.txt's digest is spelled out as a fixed literal, pinning the hex format, while .hidden's
    // comes from sha256Hex of its empty content.
    const ExtensionSnapshot expected{
        {"a", "directory"},
        {"a/b.txt", "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"},
        {".hidden", common::sha256Hex("")},
    };
    EXPECT_EQ(snapshot(folder.path()).value(), expected);
    // The root may be named through a link; only what lies below it must be free of links.
    TemporaryFolder other;
    // The link names the root, so snapshot follows it there and finds the same entries.
    fs::create_directory_symlink(folder.path(), other.path() / "root");
    EXPECT_EQ(snapshot(other.path() / "root").value(), expected);
}

// Each lambda adds one foreign item beside a valid file, and a fresh folder is made for each item,
// so only that item can cause the refusal.
TEST(Snapshot, RefusesLinksAndItemsThatAreNotFilesOrFolders) {
    const std::function<void(const fs::path&)> foreignItems[] = {
        [](const fs::path& f) { fs::create_symlink("b.txt", f / "a" / "link"); },  // pointing inside
        [](const fs::path& f) { fs::create_directory_symlink(f / "a", f / "linked-folder"); },
        [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "a" / "fifo").c_str(), 0600), 0); },
        [](const fs::path& f) {
            // Binding a Unix socket leaves a socket file at the path; UniqueDescriptor closes the
            // descriptor when the lambda ends.
            const platform::UniqueDescriptor fd(::socket(AF_UNIX, SOCK_STREAM, 0));
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = (f / "s").string();
            // sun_path must hold the path plus its NUL. The address was zero-filled, so copying
            // only the characters still leaves the path terminated.
            ASSERT_LT(path.size(), sizeof address.sun_path);
            path.copy(address.sun_path, path.size());
            ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        },
    };
    for (const auto& addForeignItem : foreignItems) {
        TemporaryFolder folder;
        writeFile(folder.path() / "a" / "b.txt", "hello");
        addForeignItem(folder.path());
        const auto taken = snapshot(folder.path());
        ASSERT_FALSE(taken);
        EXPECT_TRUE(isUnsafePath(taken.error()));
    }
    // A missing root and a root that is a plain file are both refused as UnsafePath too.
    TemporaryFolder folder;
    EXPECT_TRUE(isUnsafePath(snapshot(folder.path() / "missing").error()));
    writeFile(folder.path() / "file", "x");
    EXPECT_TRUE(isUnsafePath(snapshot(folder.path() / "file").error()));
}

// extensionEntry pulls the id's object out of extensions.settings from raw text. Each document's
// answer is compared with what a full nlohmann::json parse finds along the same keys.
TEST(ExtensionEntry, AgreesWithAFullParse) {
    const std::string id = kExtensionID;
    // The entry mixes nested arrays, null, a fraction and a negative number, so the reader has to
    // carry every kind of value through intact.
    const std::string entry = R"({"location":4,"path":"/x","list":[1,{"a":null}],"f":1.5,"n":-2})";
    const std::string documents[] = {
        R"({"extensions":{"settings":{")" + id + R"(":)" + entry + "}}}",
        R"({"a":[{"extensions":{"settings":{")" + id + R"(":{"state":1}}}}],"extensions":{"settings":{")" +
            id + R"(":)" + entry + R"(,"other":{"state":0}}},"z":true})",
        // The last of repeated keys wins, at every level.
        R"({"extensions":{"settings":{")" + id + R"(":{"state":1}}},"extensions":{"settings":{}}})",
        R"({"extensions":{"settings":{")" + id + R"(":{"state":1}},"settings":3}})",
        R"({"extensions":{"settings":{")" + id + R"(":{"state":1},")" + id + R"(":{"state":0}}}})",
        R"({"extensions":{"settings":{")" + id + R"(":{"state":1},")" + id + R"(":[1]}}})",
        // Shapes with no entry.
        R"({"extensions":{"settings":{")" + id + R"(":"text"}}})",
        R"({"extensions":[{"settings":{")" + id + R"(":{}}}]})",
        R"([{"extensions":{"settings":{")" + id + R"(":{}}}}])",
        R"({"settings":{")" + id + R"(":{}}})",
        R"("text")",
    };
    for (const auto& document : documents) {
        const json full = json::parse(document);
        const json* expected = nullptr;
        // The reference exists only when every level is an object and the id's value is an object.
        // For repeated keys, the reader must agree with whichever value json::parse kept.
        if (full.is_object() && full.contains("extensions") && full["extensions"].is_object() &&
            full["extensions"].contains("settings") && full["extensions"]["settings"].is_object() &&
            full["extensions"]["settings"].contains(id) && full["extensions"]["settings"][id].is_object()) {
            expected = &full["extensions"]["settings"][id];
        }
        const auto found = extensionEntry(document, id);
        // A mismatch in presence fails the case before any values are compared.
        ASSERT_EQ(found.has_value(), expected != nullptr) << document;
        if (found) {
            EXPECT_EQ(*found, *expected) << document;
        }
        // Cut short anywhere, as a file caught half-written, it has no entry.
        for (std::size_t length = 0; length < document.size(); length += 7) {
            // Every seventh prefix, starting with the empty one, must give no entry, even where
            // the entry's own text is already complete in that prefix.
            EXPECT_FALSE(extensionEntry(std::string_view(document).substr(0, length), id)) << length;
        }
    }
    // Text after the closing brace makes the whole document invalid, so no entry is returned.
    EXPECT_FALSE(extensionEntry(R"({"extensions":{"settings":{")" + id + R"(":{}}}} trailing)", id));
}

}  // namespace
}  // namespace vexilo::browserintegration
