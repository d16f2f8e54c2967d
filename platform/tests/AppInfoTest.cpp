/*
 * Tests reading app metadata from a JSON file and locating that file from the executable's path.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TemporaryFolder.h"
#include "vexilo/platform/AppInfo.h"

using vexilo::platform::AppInfo;

TEST(AppInfo, ReadsKeysAndKeepsDefaultsForMissingOrMistypedOnes) {
    vexilo::testing::TemporaryFolder folder;
    const auto file = folder.path() / "app-info.json";
    struct Case {
        std::optional<std::string> contents;
        std::optional<std::string> url;
        std::string variant;
        std::string build = "0";
        std::optional<std::string> identifier = std::nullopt;
    };
    // No file; all keys as strings, kept verbatim with their spaces; an identifier that is not a
    // string; an empty URL kept as empty rather than missing, with numeric variant and build
    // ignored; a numeric URL; text that is not JSON.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "full"},
        {R"({"VXAccountServiceURL":" https://x.example ","VXBuildVariant":"lite","CFBundleVersion":"44",)"
         R"("CFBundleIdentifier":"app.vexilo.macos"})",
         " https://x.example ", "lite", "44", "app.vexilo.macos"},
        {R"({"CFBundleIdentifier":["app.vexilo.macos"]})", std::nullopt, "full"},
        {R"({"VXAccountServiceURL":"","VXBuildVariant":7,"CFBundleVersion":44})", "", "full", "0"},
        {R"({"VXAccountServiceURL":42})", std::nullopt, "full"},
        {"not json", std::nullopt, "full"},
    };
    for (const auto& c : cases) {
        // Removed first so that a case without contents finds no file, not the previous case's.
        std::filesystem::remove(file);
        if (c.contents) {
            std::ofstream(file) << *c.contents;
        }
        const auto info = AppInfo::fromFile(file);
        EXPECT_EQ(info.accountServiceURL, c.url) << c.contents.value_or("(missing)");
        EXPECT_EQ(info.buildVariant, c.variant) << c.contents.value_or("(missing)");
        EXPECT_EQ(info.buildNumber, c.build) << c.contents.value_or("(missing)");
        EXPECT_EQ(info.bundleIdentifier, c.identifier) << c.contents.value_or("(missing)");
    }
}

TEST(AppInfo, FileLivesInTheExecutablesPrefix) {
    // The file sits in share/vexilo beside the bin folder that holds the executable.
    EXPECT_EQ(AppInfo::fileForExecutable("/opt/vexilo/bin/vexilo"), "/opt/vexilo/share/vexilo/app-info.json");
}
