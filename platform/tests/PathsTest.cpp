/*
 * Tests the folder functions of Paths by setting HOME and the XDG variables through
 * ScopedEnvironment for one scope at a time, and by creating folders under a temporary folder.
 * Data, config and cache folders come from absolute XDG values or else fall back under HOME, and
 * the runtime folder comes from XDG_RUNTIME_DIR. createPrivateDirectories and
 * createRuntimeDirectories are checked for owner-only modes, for refusing files, links and other
 * users' folders, and for leaving a refused entry unchanged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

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
    // Row three: a relative data home and an empty config home both fall back, so only an absolute
    // value counts. The browsers column is the config folder, in which Chrome's and Chromium's
    // data folders live.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "/home/u/.local/share/Vexilo", "/home/u/.config/Vexilo",
         "/home/u/.config"},
        {"/data", "/conf", "/data/Vexilo", "/conf/Vexilo", "/conf"},
        // Relative XDG values are invalid and ignored.
        {"relative/data", "", "/home/u/.local/share/Vexilo", "/home/u/.config/Vexilo", "/home/u/.config"},
    };
    // HOME stays fixed for every row, so each fallback ends under /home/u.
    ScopedEnvironment home("HOME", "/home/u");
    for (const auto& c : cases) {
        // Declared inside the loop, both variables are restored at the end of each row before the
        // next row sets them.
        ScopedEnvironment data("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment config("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(platform::supportDirectory(), c.expectedSupport);
        EXPECT_EQ(platform::configDirectory(), c.expectedConfig);
        // The first entry is Chrome's and the second Chromium's; the order is part of what is
        // tested.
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
    // As with data and config, a relative XDG_CACHE_HOME is ignored and the cache falls back to
    // ~/.cache, with Vexilo appended in each case.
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
    // Unlike the other folders, the runtime folder's own name is lowercase vexilo.
    EXPECT_EQ(platform::runtimeDirectory(), "/run/user/1000/vexilo");
}

TEST(Paths, CreatePrivateDirectoriesMakesOwnerOnlyFolders) {
    TemporaryFolder folder;
    const auto nested = folder.path() / "a" / "b";
    // Both the missing intermediate folder a and b itself are created, and each must end with mode
    // 0700 exactly.
    ASSERT_TRUE(platform::createPrivateDirectories(nested));
    for (const auto& created : {folder.path() / "a", nested}) {
        struct stat info {};
        ASSERT_EQ(::stat(created.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << created;
    }
    // A second call on existing folders succeeds, so the call may be repeated.
    EXPECT_TRUE(platform::createPrivateDirectories(nested)) << "an existing folder is fine";
    const auto file = folder.path() / "file";
    ::close(::creat(file.c_str(), 0600));
    // A regular file at the path is not a folder, so the call fails.
    EXPECT_FALSE(platform::createPrivateDirectories(file));
}

TEST(Paths, AnotherUsersFolderIsNeverPrivate) {
    // Giving a folder to another user needs chown, which needs root, so without it the test skips.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    TemporaryFolder folder;
    const auto foreign = folder.path() / "foreign";
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    // Giving the folder to uid 65534 leaves its mode 0700 but makes its owner another user.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    // errno is cleared first so that the EPERM checked below can only come from
    // createPrivateDirectories.
    errno = 0;
    EXPECT_FALSE(platform::createPrivateDirectories(foreign));
    EXPECT_EQ(errno, EPERM);
}

TEST(Paths, ARuntimeFolderMustBeTheUsersOwnAndWritableByNoOneElse) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& folder)> prepare;
        std::string refusal;  ///< what follows the folder's name in the error; empty when it is accepted
        bool needsRoot = false;
    };
    // mode returns a preparation that makes the folder with the given bits; with the umask set to
    // 0 below, the bits land unchanged.
    const auto mode = [](mode_t bits) {
        return [bits](const std::filesystem::path& folder) {
            ASSERT_EQ(::mkdir(folder.c_str(), bits), 0) << bits;
        };
    };
    // A missing, a 0700 and a 0755 folder are accepted: reading by others is allowed, and only
    // group or other write bits are refused. Each error is the folder's path followed by the
    // refusal text.
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}, ""},
        {"private", mode(0700), ""},
        {"readable by others", mode(0755), ""},
        {"writable by its group", mode(0770), " may be written by its group or others, so it is not private"},
        {"writable by anyone", mode(0777), " may be written by its group or others, so it is not private"},
        {"a symbolic link to a private folder",
         [](const std::filesystem::path& folder) {
             // The link points at a real private folder, yet is refused because the name itself is
             // a link.
             std::filesystem::create_directory(folder.string() + ".real");
             std::filesystem::create_directory_symlink(folder.string() + ".real", folder);
         },
         " is a symbolic link, not a private folder"},
        {"a file", [](const std::filesystem::path& folder) { ::close(::creat(folder.c_str(), 0600)); },
         ": File exists"},
        {"another user's",
         [](const std::filesystem::path& folder) {
             ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         },
         " belongs to another user, so it is not private", true},
    };
    for (const auto& c : cases) {
        // The another user's case needs chown, so it runs only as root.
        if (c.needsRoot && ::geteuid() != 0) {
            continue;
        }
        // A zero umask makes mode(0770) and mode(0777) produce those exact bits, so a folder the
        // call creates shows 0700 only if the call sets it.
        vexilo::testing::ScopedUmask umask(0);
        TemporaryFolder base;
        const auto folder = base.path() / "vexilo";
        c.prepare(folder);
        struct stat before {};
        // lstat records the entry itself, link or not, so its mode and owner after a refusal can
        // be compared with these.
        const bool existed = ::lstat(folder.c_str(), &before) == 0;
        const auto created = platform::createRuntimeDirectories(folder);
        if (c.refusal.empty()) {
            EXPECT_TRUE(created) << c.name << ": " << created.error();
            // Only a folder the call itself created is checked for 0700; an accepted existing
            // folder's mode is not checked.
            if (!existed) {
                EXPECT_EQ(vexilo::testing::modeOf(folder), 0700U) << c.name;
            }
            continue;
        }
        // A refusal must leave the entry untouched, with the same mode and owner afterwards, so a
        // group-writable or foreign folder is neither narrowed nor taken over.
        ASSERT_FALSE(created) << c.name;
        EXPECT_EQ(created.error(), folder.string() + c.refusal) << c.name;
        struct stat after {};
        ASSERT_EQ(::lstat(folder.c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name << ": left as it was";
        EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
    }
}
