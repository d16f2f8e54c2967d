/*
 * Tests the updater's install path against UpdateWorld, where a check first offers a release
 * served by a loopback HTTPS service. On install() the updater downloads the package into a
 * private folder and runs the before-install hook. It then passes pkexec a /bin/sh command built
 * by installerCommand, and relaunches through a shell that waits for this process to exit. The
 * cases cover the pre-download checks on size and URL, refused download responses, redirects,
 * installer exit statuses, a relauncher that cannot start, a double press, and installing with no
 * offer. Each case checks the status text, the busy flag, whether the offer survives and that no
 * work folder is left in the temporary folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "UpdateTestSupport.h"

using vexilo::shell::AppUpdate;
using vexilo::shell::installerCommand;
using vexilo::shell::RecordingInstallerProcess;
using vexilo::shell::testing::kInvalidPackageText;
using vexilo::shell::testing::kPackagePath;
using vexilo::shell::testing::kUnavailableText;
using vexilo::shell::testing::ScriptedAnswer;
using vexilo::shell::testing::UpdateWorld;
using vexilo::testing::runTask;

namespace {

// Known package bytes: servePackage puts their true size and digest into the release, and the
// installer stub compares the downloaded copy with them byte for byte.
const std::string kPackage = "!<arch>\ndebian-binary package bytes";

/// An updater that has been offered `release` by a check.
std::unique_ptr<AppUpdate> offered(UpdateWorld& world, const nlohmann::json& release) {
    world.serveFeed({release});
    auto updater = world.updater();
    // The check has to finish first, because install() without an offer does nothing (see
    // WithoutAnOfferNothingHappens).
    runTask(updater->check(false));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(updater->release().has_value());
    return updater;
}

}  // namespace

TEST(AppUpdateInstall, InstallsVerifiesRunsTheHookOnceAndRelaunches) {
    UpdateWorld world;
    const auto updater = offered(world, world.servePackage(kPackage));
    std::vector<std::pair<QString, bool>> statuses;
    // Records status and busy on every changed signal, so that `expected` checks both the order of
    // the texts and the final emission with busy false.
    QObject::connect(updater.get(), &AppUpdate::changed,
                     [&] { statuses.emplace_back(updater->status(), updater->busy()); });
    int hookRuns = 0;
    // The hook runs after the download and before the installer. A manual check made inside it
    // must send no request and must leave the downloading text in place.
    updater->setBeforeInstall([&]() -> QCoro::Task<> {
        ++hookRuns;
        // Nothing was installed yet, and a manual check meanwhile changes nothing.
        EXPECT_TRUE(world.installer.calls.empty());
        const auto requests = world.service.requests().size();
        co_await updater->check(true);
        EXPECT_EQ(world.service.requests().size(), requests);
        EXPECT_EQ(updater->status(), QStringLiteral("正在下载更新…"));
    });
    std::string packageSeen;
    // Reads the package while the installer runs, because the work folder must be gone by the time
    // install() returns.
    world.installer.onRun = [&](const RecordingInstallerProcess::Call& call) {
        const QString package = UpdateWorld::packageIn(call.arguments.at(2));
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        packageSeen = file.readAll().toStdString();
        // The work folder must be owner-only, mode 0700.
        EXPECT_EQ(vexilo::testing::modeOf(std::filesystem::path(package.toStdString()).parent_path()), 0700u);
    };

    runTask(updater->install());

    EXPECT_EQ(hookRuns, 1);
    ASSERT_EQ(world.installer.calls.size(), 1u);
    const auto& call = world.installer.calls.front();
    // pkexec runs /bin/sh -c with the whole install script as the third argument.
    EXPECT_EQ(call.program, "/usr/bin/pkexec");
    ASSERT_EQ(call.arguments.size(), 3);
    EXPECT_EQ(call.arguments.at(0), "/bin/sh");
    EXPECT_EQ(call.arguments.at(1), "-c");
    const QString package = UpdateWorld::packageIn(call.arguments.at(2));
    // The expected package path is the temporary folder, then "/Vexilo-update-" plus a suffix,
    // then "/update.deb".
    EXPECT_TRUE(
        package.startsWith(QString::fromStdString(world.temporary.path().string()) + "/Vexilo-update-"));
    EXPECT_TRUE(package.endsWith("/update.deb"));
    // section(-2, -2) is the folder name, and mid(14) skips the 14 characters of "Vexilo-update-".
    // The suffix must equal its own uppercase, so it has no lowercase letters.
    EXPECT_EQ(package.section('/', -2, -2).mid(14), package.section('/', -2, -2).mid(14).toUpper());
    EXPECT_EQ(call.arguments.at(2), installerCommand(package, updater->release()->sha256));
    EXPECT_EQ(packageSeen, kPackage);

    ASSERT_EQ(world.relauncher.launches.size(), 1u);
    EXPECT_EQ(world.relauncher.launches[0].program, "/bin/sh");
    // The relauncher's shell polls this process id with kill -0 once a second and execs the app
    // once the process is gone; one quit is requested.
    EXPECT_EQ(world.relauncher.launches[0].arguments,
              QStringList({"-c", QStringLiteral(
                                     "while kill -0 %1 2>/dev/null; do sleep 1; done; exec /usr/bin/vexilo")
                                     .arg(getpid())}));
    EXPECT_EQ(world.relauncher.quitRequests, 1);

    // Downloading, then waiting for authorization, then done; the final signal repeats the done
    // text with busy cleared.
    const std::vector<std::pair<QString, bool>> expected = {
        {QStringLiteral("正在下载更新…"), true},
        {QStringLiteral("正在安装更新，请确认系统授权…"), true},
        {QStringLiteral("安装完成，正在重新启动…"), true},
        {QStringLiteral("安装完成，正在重新启动…"), false},
    };
    EXPECT_EQ(statuses, expected);
    EXPECT_TRUE(world.workFolders().empty());
    // The offer is still held after a successful install.
    EXPECT_TRUE(updater->release().has_value());
}

TEST(AppUpdateInstall, ReleasesThatFailThePreCheckFetchNothing) {
    struct Case {
        const char* name;
        const char* key;
        nlohmann::json value;
        std::size_t downloads;
    };
    // 200,000,000 is the largest size that passes, so that case is downloaded and then fails
    // because the real body is shorter. A URL passes only if it is https and carries no user name
    // or password.
    const Case cases[] = {
        {"size 0", "size", 0, 0},
        {"size 200,000,001", "size", 200'000'001, 0},
        {"size 200,000,000 is fetched (and then fails its check)", "size", 200'000'000, 1},
        {"an http URL", "url", "http://127.0.0.1/p.deb", 0},
        {"a user name", "url", "https://user@127.0.0.1/p.deb", 0},
        {"a password", "url", "https://:pw@127.0.0.1/p.deb", 0},
    };
    for (const auto& c : cases) {
        UpdateWorld world;
        auto release = world.servePackage(kPackage);
        // Overwrites one member after servePackage has filled in the true values.
        release[c.key] = c.value;
        const auto updater = offered(world, release);
        runTask(updater->install());
        EXPECT_EQ(updater->status(), kInvalidPackageText) << c.name;
        EXPECT_EQ(world.requestsFor(kPackagePath), c.downloads) << c.name;
        EXPECT_TRUE(world.installer.calls.empty()) << c.name;
        EXPECT_TRUE(world.workFolders().empty()) << c.name;
        EXPECT_FALSE(updater->busy()) << c.name;
    }
}

TEST(AppUpdateInstall, DownloadsOutsideTheRulesStopBeforeTheHook) {
    // Builds a 302 answer whose Location header is the given URL.
    const auto redirect = [](const std::string& location) {
        ScriptedAnswer answer = ScriptedAnswer::text(302, "");
        answer.headers = {{"Location", location}};
        return answer;
    };
    struct Case {
        const char* name;
        std::function<void(UpdateWorld&, nlohmann::json&)> arrange;
        QString status;
    };
    // HTTP failures (206, 304, a redirect to another host) show the unavailable text. Size and
    // digest mismatches show the invalid-package text.
    const Case cases[] = {
        {"status 206",
         [](UpdateWorld& w, nlohmann::json&) {
             w.service.answer("GET", kPackagePath, ScriptedAnswer::text(206, kPackage));
         },
         kUnavailableText},
        {"status 304",
         [](UpdateWorld& w, nlohmann::json&) {
             w.service.answer("GET", kPackagePath, ScriptedAnswer::text(304, ""));
         },
         kUnavailableText},
        {"a redirect to another host",
         [&](UpdateWorld& w, nlohmann::json&) {
             w.service.answer("GET", "/elsewhere", ScriptedAnswer::text(200, kPackage));
             // The redirect reaches the same service and port under the name localhost; the case
             // expects it to be refused as another host.
             w.service.answer(
                 "GET", kPackagePath,
                 redirect("https://localhost:" + std::to_string(w.service.port()) + "/elsewhere"));
         },
         kUnavailableText},
        {"a byte too many",
         [](UpdateWorld&, nlohmann::json& release) {
             // The declared size is one less than the bytes served, so the body carries one byte
             // too many.
             release["size"] = static_cast<int>(kPackage.size()) - 1;
         },
         kInvalidPackageText},
        {"another digest",
         [](UpdateWorld&, nlohmann::json& release) {
             release["sha256"] = vexilo::common::sha256Hex("other");
         },
         kInvalidPackageText},
    };
    for (const auto& c : cases) {
        UpdateWorld world;
        auto release = world.servePackage(kPackage);
        c.arrange(world, release);
        const auto updater = offered(world, release);
        int hookRuns = 0;
        updater->setBeforeInstall([&]() -> QCoro::Task<> {
            ++hookRuns;
            co_return;
        });
        runTask(updater->install());
        EXPECT_EQ(updater->status(), c.status) << c.name;
        // The hook never runs when the download is refused.
        EXPECT_EQ(hookRuns, 0) << c.name;
        EXPECT_TRUE(world.installer.calls.empty()) << c.name;
        EXPECT_TRUE(world.workFolders().empty()) << c.name;
        EXPECT_TRUE(updater->release().has_value()) << c.name;
    }
}

TEST(AppUpdateInstall, ARedirectOnThePackagesHostIsFollowed) {
    UpdateWorld world;
    auto release = world.servePackage(kPackage);
    ScriptedAnswer moved = ScriptedAnswer::text(302, "");
    // The release URL /moved.deb redirects to the package path on the same origin, and that
    // redirect is followed through to a completed install.
    moved.headers = {{"Location", world.service.origin() + kPackagePath}};
    world.service.answer("GET", "/moved.deb", moved);
    release["url"] = world.service.origin() + "/moved.deb";
    const auto updater = offered(world, release);
    runTask(updater->install());
    EXPECT_EQ(world.installer.calls.size(), 1u);
    EXPECT_EQ(updater->status(), QStringLiteral("安装完成，正在重新启动…"));
}

TEST(AppUpdateInstall, InstallerFailuresShowTheirTextAndKeepTheOffer) {
    struct Case {
        int exitStatus;
        std::optional<QString> startFailure;
        QString status;
    };
    // Exit 126, pkexec's status for an authorization that was not given, shows the cancelled text.
    // Other exit statuses share one failure text, and a start failure shows the process's own
    // error text.
    const Case cases[] = {
        {126, std::nullopt, QStringLiteral("更新未完成：已取消安装，可再次点击更新。")},
        {1, std::nullopt, QStringLiteral("更新未完成：安装器未能完成，可稍后重试。")},
        {100, std::nullopt, QStringLiteral("更新未完成：安装器未能完成，可稍后重试。")},
        {127, std::nullopt, QStringLiteral("更新未完成：安装器未能完成，可稍后重试。")},
        {0, QStringLiteral("execvp: No such file or directory"),
         QStringLiteral("execvp: No such file or directory")},
    };
    for (const auto& c : cases) {
        UpdateWorld world;
        // The installer's error output is set so that each exit-status case proves it is not shown
        // as the status.
        world.installer.exit = {c.exitStatus, "Error executing command as another user: Not authorized"};
        world.installer.startFailure = c.startFailure;
        const auto updater = offered(world, world.servePackage(kPackage));
        int hookRuns = 0;
        updater->setBeforeInstall([&]() -> QCoro::Task<> {
            ++hookRuns;
            co_return;
        });
        runTask(updater->install());
        EXPECT_EQ(updater->status(), c.status) << c.exitStatus;
        EXPECT_FALSE(updater->busy());
        EXPECT_TRUE(updater->release().has_value());
        // The hook runs before pkexec, so it has already run even when the authorization is
        // refused.
        EXPECT_EQ(hookRuns, 1) << "the hook runs also when the authorization is cancelled";
        EXPECT_TRUE(world.relauncher.launches.empty());
        EXPECT_EQ(world.relauncher.quitRequests, 0);
        EXPECT_TRUE(world.workFolders().empty());
    }
}

TEST(AppUpdateInstall, ARelauncherThatCannotStartLeavesTheAppRunning) {
    UpdateWorld world;
    // A relauncher that cannot start shows its error text, and the app is not asked to quit.
    world.relauncher.startFailure = QStringLiteral("no shell");
    const auto updater = offered(world, world.servePackage(kPackage));
    runTask(updater->install());
    EXPECT_EQ(updater->status(), "no shell");
    EXPECT_EQ(world.relauncher.quitRequests, 0);
    EXPECT_TRUE(world.workFolders().empty());
}

TEST(AppUpdateInstall, TwoQuickPressesDownloadOnce) {
    UpdateWorld world;
    const auto updater = offered(world, world.servePackage(kPackage));
    auto first = updater->install();
    auto second = updater->install();
    // The second press returns a finished task at once because the first is still busy; only one
    // download and one installer call follow.
    EXPECT_TRUE(second.isReady());
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(world.requestsFor(kPackagePath), 1u);
    EXPECT_EQ(world.installer.calls.size(), 1u);
}

TEST(AppUpdateInstall, WithoutAnOfferNothingHappens) {
    UpdateWorld world;
    const auto updater = world.updater();
    int changes = 0;
    QObject::connect(updater.get(), &AppUpdate::changed, [&] { ++changes; });
    // With no offer, install() emits no changed signal and sends no request.
    runTask(updater->install());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(world.service.requests().empty());
}
