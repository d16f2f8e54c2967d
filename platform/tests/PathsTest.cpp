#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TemporaryFolder.h"
#include "vexilo/platform/Paths.h"

using vexilo::testing::ScopedEnvironment;
using vexilo::testing::TemporaryFolder;
namespace platform = vexilo::platform;

TEST(Paths, FollowXdgVariablesAndFallBackToHome) {
    struct Case {
        std::optional<std::string> dataHome;
        std::optional<std::string> configHome;
        std::string expectedSupport;
        std::string expectedConfig;
        std::string expectedBrowsers;  ///< where Chrome's and Chromium's data folders are
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "/home/u/.local/share/Vexilo", "/home/u/.config/Vexilo",
         "/home/u/.config"},
        {"/data", "/conf", "/data/Vexilo", "/conf/Vexilo", "/conf"},
        // Relative XDG values are invalid and ignored.
        {"relative/data", "", "/home/u/.local/share/Vexilo", "/home/u/.config/Vexilo", "/home/u/.config"},
    };
    ScopedEnvironment home("HOME", "/home/u");
    for (const auto& c : cases) {
        ScopedEnvironment data("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment config("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(platform::supportDirectory(), c.expectedSupport);
        EXPECT_EQ(platform::configDirectory(), c.expectedConfig);
        const auto browsers = platform::chromeDataDirectories();
        EXPECT_EQ(browsers[0], c.expectedBrowsers + "/google-chrome");
        EXPECT_EQ(browsers[1], c.expectedBrowsers + "/chromium");
        // WhatsApp's folder stays under the home folder whatever the XDG variables say.
        EXPECT_EQ(platform::whatsAppDesktopContainer(),
                  "/home/u/Library/Group Containers/group.net.whatsapp.WhatsApp.shared");
    }
}

TEST(Paths, CacheDirectoryFollowsXdgCacheHome) {
    ScopedEnvironment home("HOME", "/home/u");
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "/home/u/.cache/Vexilo"},
        {"/var/cache/u", "/var/cache/u/Vexilo"},
        {"relative", "/home/u/.cache/Vexilo"},
    };
    for (const auto& [variable, expected] : cases) {
        ScopedEnvironment cache("XDG_CACHE_HOME", variable);
        EXPECT_EQ(platform::cacheDirectory(), expected);
    }
}

TEST(Paths, RuntimeDirectoryUsesXdgRuntimeDir) {
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(platform::runtimeDirectory(), "/run/user/1000/vexilo");
}

TEST(Paths, CreatePrivateDirectoriesMakesOwnerOnlyFolders) {
    TemporaryFolder folder;
    const auto nested = folder.path() / "a" / "b";
    ASSERT_TRUE(platform::createPrivateDirectories(nested));
    for (const auto& created : {folder.path() / "a", nested}) {
        struct stat info {};
        ASSERT_EQ(::stat(created.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << created;
    }
    EXPECT_TRUE(platform::createPrivateDirectories(nested)) << "an existing folder is fine";
    const auto file = folder.path() / "file";
    ::close(::creat(file.c_str(), 0600));
    EXPECT_FALSE(platform::createPrivateDirectories(file));
}
