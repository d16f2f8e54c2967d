/// \file
/// Black-box tests of vexilo-browser-installer: the usage exit, failed installations, a successful one and
/// its repetition, a linked browser folder and a newer copy a browser loaded.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "ExtensionTrees.h"
#include "InstallerFixtures.h"
#include "browser-integration/ExtensionFiles.h"
#include "vexilo/platform/ErrorText.h"

namespace vexilo::browserinstaller {
namespace {

namespace fs = std::filesystem;
namespace trees = browserintegration::testing;
using nlohmann::json;
using testing::runInstaller;
using testing::StagedInstallation;

// The exact text the tool writes to standard error for every refused command line; the refusal
// cases compare standard error with it byte for byte.
constexpr const char* kUsage = "Usage: vexilo-browser-installer /path/to/prefix\n";
// The whole result line of a successful run: compact JSON with "installed" before "message" and
// one closing line feed. Any change of key order, spacing or message text makes the success tests
// fail, and the first and the repeated run must both print it.
constexpr const char* kPreparedLine =
    "{\"installed\":true,\"message\":\"插件文件已准备。首次使用请点击“引导安装到 "
    "Chrome”；0.5.5及以上插件支持在空闲时自动重载应用同步的新版本。\"}\n";
// The one origin every written host manifest must allow, with its trailing slash; a
// native-origin.txt without that slash counts as an invalid identity in the
// incomplete-installation cases.
constexpr const char* kOrigin = "chrome-extension://jmkanppobnclnhbgapbjecmcgfboecmn/";

// Builds the expected failure line by plain concatenation, so `message` must need no JSON
// escaping; the messages passed here hold no quotes, backslashes or control characters.
std::string failedLine(const std::string& message) {
    return "{\"installed\":false,\"message\":\"" + message + "\"}\n";
}

/// The manifests the tool writes and the folder it stages, named from the private home.
std::vector<fs::path> hostManifests(const StagedInstallation& installation) {
    // Both paths lie below the isolated home's config folder, never the real user's. Index 0 is
    // the Google Chrome manifest and index 1 the Chromium one, an order the link test below relies
    // on.
    const fs::path config = installation.home().configHome();
    return {config / "google-chrome" / "NativeMessagingHosts" / "app.vexilo.browser.json",
            config / "chromium" / "NativeMessagingHosts" / "app.vexilo.browser.json"};
}

fs::path stagedExtension(const StagedInstallation& installation) {
    // The staged copy lives under the isolated data home, apart from the source extension inside
    // the prefix.
    return installation.home().dataHome() / "Vexilo" / "ChromeExtension";
}

bool nothingWritten(const StagedInstallation& installation) {
    // The error_code overloads make an unreadable path count as absent instead of throwing, so the
    // check returns false only when something was really found.
    std::error_code ignored;
    const auto manifests = hostManifests(installation);
    return !fs::exists(manifests[0], ignored) && !fs::exists(manifests[1], ignored) &&
           !fs::exists(stagedExtension(installation), ignored);
}

void writeManifest(const StagedInstallation& installation, const json& manifest) {
    // Overwrites the source extension's manifest inside the prefix, the one the integration
    // validates before it stages or registers anything.
    trees::writeFile(installation.paths().sourceExtension() / "manifest.json", manifest.dump());
}

json manifestWith(const json& changes) {
    json manifest{
        {"manifest_version", 3}, {"name", "Vexilo"}, {"version", "0.5.5"}, {"key", trees::kExtensionKey}};
    // Applies `changes` as a JSON merge patch: a null member removes the key, e.g. {"key": null}
    // leaves manifest_version, name and version only, and any other value replaces the member,
    // e.g. {"version": "0.5.5.0.1"}.
    manifest.merge_patch(changes);
    return manifest;
}

// Every case, whatever makes the argument unacceptable, must give status 2, the usage text alone
// on standard error, nothing on standard output and nothing written below the home.
TEST(BrowserInstaller, RefusesAnythingButOneVexiloInstallation) {
    using Arguments = std::vector<std::string>;
    struct Case {
        const char* name;
        /// Changes the installation and gives the arguments.
        std::function<Arguments(const StagedInstallation&)> prepare;
    };
    const auto prefix = [](const StagedInstallation& installation) { return installation.prefix().string(); };
    const auto withAppInfo = [&](std::string text) {
        // The returned preparer captures `text` by value because it is called after `withAppInfo`
        // has returned, once for each case's fresh installation.
        return [&, text](const StagedInstallation& installation) {
            trees::writeFile(installation.appInfo(), text);
            return Arguments{prefix(installation)};
        };
    };
    const Case cases[] = {
        {"no argument", [](const StagedInstallation&) { return Arguments{}; }},
        {"two arguments",
         [&](const auto& installation) {
             return Arguments{prefix(installation), "x"};
         }},
        {"an empty argument", [](const StagedInstallation&) { return Arguments{""}; }},
        {"a missing path",
         [&](const auto& installation) { return Arguments{prefix(installation) + "/missing"}; }},
        {"a missing path with spaces, quotes and bytes that are not UTF-8",
         [&](const auto& installation) {
             // The bytes \xff\xfe are not valid UTF-8; posix_spawn passes them to the tool
             // unchanged, so its argument holds raw bytes.
             return Arguments{prefix(installation) + "/a b 'c' \"d\" \xff\xfe"};
         }},
        {"a path longer than PATH_MAX",
         [&](const auto& installation) {
             std::string path = prefix(installation);
             // Appends "/folder" until the length exceeds PATH_MAX: with PATH_MAX 4096 and a
             // 40-byte prefix, 579 segments give 4093 bytes, still within the limit, and the 580th
             // gives 4100. None of these folders exist.
             while (path.size() <= PATH_MAX) {
                 path += "/folder";
             }
             return Arguments{path};
         }},
        {"a file", [](const auto& installation) { return Arguments{installation.appInfo().string()}; }},
        {"a folder without app-info.json",
         [&](const auto& installation) {
             fs::remove(installation.appInfo());
             return Arguments{prefix(installation)};
         }},
        {"app-info.json that is not JSON", withAppInfo("{\"CFBundleIdentifier\":")},
        {"app-info.json that is not an object", withAppInfo("[\"app.vexilo.macos\"]")},
        {"no identifier", withAppInfo(R"({"CFBundleVersion":"0","VXBuildVariant":"full"})")},
        {"an identifier that is not text", withAppInfo(R"({"CFBundleIdentifier":["app.vexilo.macos"]})")},
        {"another identifier", withAppInfo(R"({"CFBundleIdentifier":"app.vexilo.browser"})")},
        {"app-info.json that is a FIFO",
         [&](const auto& installation) {
             fs::remove(installation.appInfo());
             // A FIFO without a writer; opening it for reading blocks unless the read avoids that,
             // and a blocked tool would be killed by runInstaller's one-minute limit and report
             // status -1 instead of 2.
             EXPECT_EQ(::mkfifo(installation.appInfo().c_str(), 0600), 0);
             return Arguments{prefix(installation)};
         }},
        {"app-info.json above 64 MiB",
         [&](const auto& installation) {
             // Grows the valid file to one byte past kMaximumJsonFileBytes, so the size limit, not
             // the content, decides this case.
             fs::resize_file(installation.appInfo(), browserintegration::kMaximumJsonFileBytes + 1);
             return Arguments{prefix(installation)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh installation for each case, so no case's changes reach the next.
        const StagedInstallation installation;
        const auto run = runInstaller(c.prepare(installation));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error, kUsage);
        EXPECT_TRUE(nothingWritten(installation));
    }
}

// Each case breaks one thing the integration checks before writing; every run must end with status
// 1, one failure line on standard output, nothing on standard error and nothing staged or
// registered.
TEST(BrowserInstaller, ReportsAnIncompleteInstallationAndWritesNothing) {
    const std::string resourceMissing = "当前应用包缺少 Chrome 插件资源，请使用包含浏览器插件的完整版本。";
    const std::string hostMissing = "当前应用包缺少浏览器翻译桥接程序，请使用完整版本。";
    const std::string identityMissing = "插件身份文件缺失或无效，无法安全注册本机桥接。";
    struct Case {
        const char* name;
        std::function<void(const StagedInstallation&)> change;
        /// The message, or nothing when it is the system's.
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"no extension",
         [](const auto& installation) { fs::remove_all(installation.paths().sourceExtension()); },
         resourceMissing},
        {"no host program", [](const auto& installation) { fs::remove(installation.paths().hostProgram()); },
         hostMissing},
        {"a host program that cannot be run",
         [](const auto& installation) {
             // Owner read and write only, without the execute bit: the program exists but cannot
             // be run, and this is reported like a missing host.
             fs::permissions(installation.paths().hostProgram(),
                             fs::perms::owner_read | fs::perms::owner_write);
         },
         hostMissing},
        {"a manifest without key",
         [](const auto& installation) {
             writeManifest(installation, manifestWith({{"key", nullptr}}));
         },
         identityMissing},
        {"a manifest with an empty key",
         [](const auto& installation) {
             writeManifest(installation, manifestWith({{"key", ""}}));
         },
         identityMissing},
        {"a five-part version",
         [](const auto& installation) {
             // Five dot-separated parts in the version.
             writeManifest(installation, manifestWith({{"version", "0.5.5.0.1"}}));
         },
         identityMissing},
        {"an origin without the trailing slash",
         [](const auto& installation) {
             trees::writeFile(installation.paths().sourceExtension() / "native-origin.txt",
                              "chrome-extension://jmkanppobnclnhbgapbjecmcgfboecmn\n");
         },
         identityMissing},
        {"a manifest that is no JSON, with bytes that are not UTF-8",
         [](const auto& installation) {
             // The parse error's message comes from the system, so this case gives no expected
             // text and only the line's shape is checked.
             trees::writeFile(installation.paths().sourceExtension() / "manifest.json", "\xff\xfe{");
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StagedInstallation installation;
        c.change(installation);
        const auto run = runInstaller({installation.prefix()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.error, "");
        if (c.message) {
            EXPECT_EQ(run.output, failedLine(*c.message));
        } else {
            // Exactly one line feed, and it is the last byte.
            ASSERT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
            const json result = json::parse(run.output);
            EXPECT_EQ(result["installed"], false);
            EXPECT_FALSE(result["message"].get<std::string>().empty());
        }
        EXPECT_TRUE(nothingWritten(installation));
    }
}

// The first run stages and registers; the second, over the unchanged result, must print the same
// line and leave both manifests untouched.
TEST(BrowserInstaller, InstallsOnceAndASecondRunWritesNothing) {
    const StagedInstallation installation;
    const auto first = runInstaller({installation.prefix()});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output, kPreparedLine);
    EXPECT_EQ(first.error, "");

    // Compared after parsing, so this checks content only; the key order is checked separately
    // through ordered_json.
    const json expected{{"allowed_origins", {kOrigin}},
                        {"description", "Vexilo browser translation bridge"},
                        {"name", "app.vexilo.browser"},
                        {"path", (installation.prefix() / "bin" / "vexilo-browser-host").string()},
                        {"type", "stdio"}};
    std::vector<trees::FileStamp> stamps;
    for (const auto& manifest : hostManifests(installation)) {
        SCOPED_TRACE(manifest);
        // ordered_json keeps the file's key order, which plain json would sort, so the keys below
        // appear as written.
        const auto written = nlohmann::ordered_json::parse(trees::readFile(manifest));
        std::vector<std::string> keys;
        for (const auto& [key, value] : written.items()) {
            keys.push_back(key);
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"allowed_origins", "description", "name", "path", "type"}));
        EXPECT_EQ(json::parse(written.dump()), expected);
        // Owner read and write only.
        EXPECT_EQ(vexilo::testing::modeOf(manifest), 0600U);
        // Kept to compare against the stamps after the second run.
        stamps.push_back(trees::stampOf(manifest));
    }
    // The staged folder must match the source extension.
    EXPECT_EQ(browserintegration::snapshot(stagedExtension(installation)).value(),
              browserintegration::snapshot(installation.paths().sourceExtension()).value());
    // Its preferences are only read: neither its own nor the application's are written.
    EXPECT_FALSE(fs::exists(installation.home().configHome() / "Vexilo"));

    const auto second = runInstaller({installation.prefix()});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, kPreparedLine);
    EXPECT_EQ(second.error, "");
    // Equal stamps show that the second run did not rewrite either manifest.
    EXPECT_EQ(trees::stampOf(hostManifests(installation)[0]), stamps[0]);
    EXPECT_EQ(trees::stampOf(hostManifests(installation)[1]), stamps[1]);
}

// The manifests must name the prefix as given, made absolute and lexically normal, and a symbolic
// link in it stays instead of being resolved to its target.
TEST(BrowserInstaller, TakesThePrefixAsNamedWithItsLinksKept) {
    struct Case {
        const char* name;
        /// The folder name of the prefix.
        std::string folder;
        /// The argument and the working folder of the run, given the staged installation.
        std::function<std::pair<std::string, fs::path>(const StagedInstallation&)> argument;
        /// The prefix the manifests name.
        std::function<fs::path(const StagedInstallation&)> named;
    };
    const auto asStaged = [](const StagedInstallation& installation) { return installation.prefix(); };
    const Case cases[] = {
        {"relative, with '.' and '..' segments and a trailing slash", "prefix",
         [](const auto& installation) {
             // Run from the parent folder: "./x/../prefix/" becomes the parent joined with
             // "prefix"; "x" does not exist, which works only because normalisation is lexical.
             return std::pair{std::string("./x/../prefix/"), installation.parent()};
         },
         asStaged},
        {"spaces and quotes in its name", "Vexilo 'a' \"b\"",
         [](const auto& installation) {
             // An empty working folder keeps the test's current one.
             return std::pair{installation.prefix().string(), fs::path()};
         },
         asStaged},
        {"through a symbolic link", "prefix",
         [](const auto& installation) {
             // The link sits beside the prefix, and the expected host path goes through the link,
             // not through its target.
             fs::create_directory_symlink(installation.prefix(), installation.parent() / "link");
             return std::pair{(installation.parent() / "link").string(), fs::path()};
         },
         [](const auto& installation) { return installation.parent() / "link"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StagedInstallation installation(c.folder);
        const auto [argument, workingFolder] = c.argument(installation);
        const auto run = runInstaller({argument}, workingFolder);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, kPreparedLine);
        EXPECT_EQ(run.error, "");
        for (const auto& manifest : hostManifests(installation)) {
            EXPECT_EQ(json::parse(trees::readFile(manifest))["path"],
                      (c.named(installation) / "bin" / "vexilo-browser-host").string());
        }
    }
}

// A manifest is JSON, which holds only UTF-8 text: such a host path cannot be registered.
TEST(BrowserInstaller, ReportsAPrefixWhoseNameIsNotUtf8AndWritesNothing) {
    // \xff in the folder name is not valid UTF-8, so no manifest can hold the resulting host path.
    const StagedInstallation installation("Vexilo \xff");
    const auto run = runInstaller({installation.prefix()});
    EXPECT_EQ(run.status, 1);
    // The expected message is the system's text for EILSEQ, the invalid byte sequence error.
    EXPECT_EQ(run.output, failedLine(platform::errorText(EILSEQ)));
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(nothingWritten(installation));
}

// Chromium's config folder is made a link to a folder elsewhere; the tool must stop rather than
// write through it.
TEST(BrowserInstaller, StopsAtALinkIntoTheBrowserFolders) {
    const StagedInstallation installation;
    const vexilo::testing::TemporaryFolder elsewhere;
    // Three parents up from the Chromium manifest is the config home; creating it lets the link
    // take the place of its chromium folder.
    fs::create_directories(hostManifests(installation)[1].parent_path().parent_path().parent_path());
    fs::create_directory_symlink(elsewhere.path(),
                                 hostManifests(installation)[1].parent_path().parent_path());

    const auto run = runInstaller({installation.prefix()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, failedLine("插件路径含符号链接或不属于当前用户目录，已停止自动更新以保护原文件。"));
    EXPECT_EQ(run.error, "");
    // The link's target stays empty, and the Google Chrome manifest at index 0 is not written
    // either.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_FALSE(fs::exists(hostManifests(installation)[0]));
}

// A browser profile refers to an unpacked copy at 0.5.6, newer than the installation's 0.5.5; the
// run must succeed with its own message while leaving that copy as it was.
TEST(BrowserInstaller, LeavesANewerCopyTheBrowserLoaded) {
    const StagedInstallation installation;
    const fs::path loaded = installation.home().path() / "extensions" / "vexilo";
    trees::writeExtension(loaded, "0.5.6", "// newer\n");
    // The profile entry goes into the second browser data folder's Default profile, pointing at
    // the newer copy.
    trees::writeProfileEntry(installation.paths().browserData[1], "Default", "Preferences",
                             trees::unpackedEntry(loaded));
    const auto before = browserintegration::snapshot(loaded).value();
    const auto stamp = trees::stampOf(loaded / "manifest.json");

    const auto run = runInstaller({installation.prefix()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output,
              "{\"installed\":true,\"message\":\"已保留较新版本的插件。支持自动更新的插件会在空闲时重载；"
              "首次升级旧插件需在 Chrome 扩展管理中重新加载一次。\"}\n");
    EXPECT_EQ(browserintegration::snapshot(loaded).value(), before);
    EXPECT_EQ(trees::stampOf(loaded / "manifest.json"), stamp);
}

// With standard output closed for reading, writing the result line fails with EPIPE; status 0 and
// the written manifest show that the run still went to its end.
TEST(BrowserInstaller, KeepsItsStatusWhenNobodyReadsItsOutput) {
    const StagedInstallation installation;
    const auto run = runInstaller({installation.prefix()}, {}, /*closedOutput=*/true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(fs::exists(hostManifests(installation)[0]));
}

}  // namespace
}  // namespace vexilo::browserinstaller
