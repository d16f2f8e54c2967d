// The built program as a user starts it: from a staged installation whose app information names the fake
// account service, offscreen (or on a private X server), under a private Secret Service; signed in, its voice
// panel snapshot on a private X server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <fstream>

#include "ChildProcess.h"
#include "EventLoopWaits.h"
#include "ExtensionTrees.h"
#include "FakeAccountService.h"
#include "FakeSignInService.h"
#include "QtTestApplication.h"
#include "StagedLibraries.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "account/bridge/PlatformBridgeClient.h"
#include "account/bridge/PlatformSocket.h"
#include "account/cache/SharedTranslationCache.h"
#include "account/client/PlatformAccount.h"
#include "browser-integration/IntegrationPaths.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::app::testing {
namespace {

using vexilo::testing::waitUntil;

/// How long the whole program may take to start and reach a state, sanitized, on a loaded machine.
constexpr auto kProgramStart = std::chrono::seconds(60);

// Stages an installation under a temporary prefix: the program in bin, its private libraries, and
// app information that names the fake account service. Members are built in declaration order, so
// the service exists before the constructor body writes its origin. The program runs offscreen
// unless a test clears the platform variable.
class VexiloProgram : public ::testing::Test {
  protected:
    VexiloProgram() {
        std::filesystem::create_directories(prefix.path() / "bin");
        std::filesystem::create_directories(prefix.path() / "share/vexilo");
        vexilo::testing::linkPrivateLibraries(prefix.path());
        std::error_code linked;
        // The error_code overload keeps a failed hard link from throwing, for example when the
        // prefix is on another filesystem. In that case the program is copied instead.
        std::filesystem::create_hard_link(VEXILO_PROGRAM, program(), linked);
        if (linked) {
            std::filesystem::copy_file(VEXILO_PROGRAM, program());
        }
        std::ofstream(prefix.path() / "share/vexilo/app-info.json")
            << nlohmann::json{{"VXAccountServiceURL", service.origin()}}.dump();
    }

    std::filesystem::path program() const { return prefix.path() / "bin/vexilo"; }
    // The support directory follows the isolated home, so each test gets its own bridge socket.
    std::filesystem::path socket() const { return platform::supportDirectory() / "account.sock"; }

    /// Starts the program and waits until it serves the local bridge (a second instance never does).
    std::unique_ptr<vexilo::testing::ChildProcess> launch(bool waitForSocket = true,
                                                          std::vector<std::string> arguments = {}) {
        // The staged program becomes the first argument, ahead of any switches the test passes.
        arguments.insert(arguments.begin(), program());
        auto child = std::make_unique<vexilo::testing::ChildProcess>(std::move(arguments));
        // A second instance never serves the bridge, so waiting for the socket would only time
        // out. Callers pass false for it.
        if (waitForSocket) {
            // The socket's file shows at bind, a moment before the bridge listens.
            EXPECT_TRUE(waitUntil(
                [&] { return static_cast<bool>(account::PlatformSocket::connect(socket())); }, kProgramStart))
                << child->errorOutput();
        }
        return child;
    }
    /// Whether the program has installed its SIGTERM handler (so a SIGTERM now is a quit request).
    static bool catchesTerminate(pid_t pid) {
        // SigCgt is a hex mask of caught signals in which signal n is bit n-1. SIGTERM is 15, so a
        // mask of 0000000000004000 has bit 14 set and gives true. substr(7) skips the "SigCgt:"
        // label. A missing process or line gives false.
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) == 0) {
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1U) != 0;
            }
        }
        return false;
    }
    void signIn() {
        // Logs in against the fake service from the test process, so the launched program finds an
        // account that is already signed in.
        account::PlatformAccount account(service.origin());
        const auto profile =
            vexilo::testing::runTask(account.login("user@example.com", "correct horse battery"));
        ASSERT_TRUE(profile) << profile.error().errorDescription();
    }
    Expected<nlohmann::json, account::AccountError> status() {
        // Asks the running program over its bridge socket. Signed out, this is expected to fail
        // with login_required.
        return vexilo::testing::runTask(account::PlatformBridgeClient().call("status"));
    }

    // The Qt application that runTask and waitUntil need for their event loop.
    QCoreApplication& application = vexilo::testing::qtApplication();
    vexilo::testing::IsolatedHome home;
    vexilo::testing::TemporaryFolder prefix;
    vexilo::testing::FakeAccountService service;
    vexilo::testing::FakeSignInService signInService{service};
    vexilo::testing::ScopedEnvironment platform{"QT_QPA_PLATFORM", "offscreen"};
    // The process-wide account state and updater keep their timed loops until the process ends, by design.
    vexilo::testing::ScopedEnvironment leaks{"ASAN_OPTIONS", "detect_leaks=0"};
};

TEST_F(VexiloProgram, StartsSignedOutServesTheBridgeAndEndsOnSigterm) {
    auto child = launch();
    const auto answer = status();
    ASSERT_FALSE(answer);
    // A status call while signed out fails with login_required; it is not a transport error.
    EXPECT_TRUE(answer.error().is("login_required"));
    // Narrowed between bind and listen, so certain only once the bridge has answered.
    EXPECT_EQ(vexilo::testing::modeOf(socket()) & 0777, 0600U);
    EXPECT_EQ(child->terminate(), 0) << child->errorOutput();
}

TEST_F(VexiloProgram, SynchronisesTheBrowserExtensionAtLaunch) {
    const auto installed = browserintegration::IntegrationPaths::forPrefix(prefix.path());
    // A source extension and a host program that can be run, placed where the staged installation
    // expects them.
    browserintegration::testing::writeExtension(installed.sourceExtension(), "0.5.5");
    browserintegration::testing::writeFile(installed.hostProgram(), "#!/bin/sh\n");
    std::filesystem::permissions(installed.hostProgram(), std::filesystem::perms::owner_all);
    auto child = launch();
    // Synchronising at launch copies the extension's manifest into place and writes the first host
    // manifest.
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::filesystem::exists(installed.stagedExtension() / "manifest.json") &&
                   std::filesystem::exists(installed.hostManifests().front());
        },
        kProgramStart))
        << child->errorOutput();
    EXPECT_EQ(child->terminate(), 0) << child->errorOutput();
}

TEST_F(VexiloProgram, ASecondInstanceLeavesTheFirstSocketAlone) {
    auto first = launch();
    // Records the type of the first instance's socket, to check below that the second instance
    // left it as it was.
    const auto inode = std::filesystem::status(socket()).type();
    auto second = launch(false);
    // The second instance never serves the bridge, so the caught SIGTERM marks when its start-up
    // has gone far enough to be ended cleanly.
    ASSERT_TRUE(waitUntil([&] { return catchesTerminate(second->pid()); }, kProgramStart));
    session::testing::settle();
    EXPECT_EQ(second->terminate(), 0) << second->errorOutput();
    EXPECT_EQ(std::filesystem::status(socket()).type(), inode);
    const auto answer = status();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().is("login_required")) << "the first instance still answers";
    EXPECT_EQ(first->terminate(), 0) << first->errorOutput();
}

TEST_F(VexiloProgram, AStoredSignInTakesTheUsersScope) {
    signIn();
    std::string text = service.origin();
    text += '\0';
    text += "user-1";
    // The same scope rule as for the signed-in account: the origin, a NUL byte and the user id,
    // hashed.
    const std::string scope = account::SharedTranslationCache::hash(text);
    auto child = launch();
    const auto preferences = platform::PreferencesStore::named(platform::kAppPreferencesDomain);
    // The scope is written to preferences some time after launch, so the check polls for it.
    EXPECT_TRUE(waitUntil([&] { return preferences.string("platformAccountScope") == scope; }, kProgramStart))
        << preferences.string("platformAccountScope").value_or("(none)");
    const auto answer = status();
    ASSERT_TRUE(answer) << answer.error().errorDescription();
    EXPECT_EQ((*answer)["scope"], scope);
    EXPECT_EQ(child->terminate(), 0) << child->errorOutput();
}

TEST_F(VexiloProgram, TheWhatsAppOverlayRunsOnlyForASignedInAccount) {
    const auto statusFile = prefix.path() / "desktop-ui-state.json";
    {
        auto child = launch(true, {"--status-file", statusFile.string()});
        // Signed out, there is no file to wait for, so the caught SIGTERM shows the start-up has
        // finished before the file's absence is checked.
        ASSERT_TRUE(waitUntil([&] { return catchesTerminate(child->pid()); }, kProgramStart));
        session::testing::settle();
        EXPECT_EQ(child->terminate(), 0) << child->errorOutput();
        EXPECT_FALSE(std::filesystem::exists(statusFile)) << "signed out: the overlay never started";
    }
    signIn();
    auto child = launch(true, {"--status-file", statusFile.string()});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(statusFile); }, kProgramStart))
        << child->errorOutput();
    std::ifstream file(statusFile);
    const auto state = nlohmann::json::parse(file, nullptr, false);
    // Signed in, the status file holds 22 keys, including this child's pid, and is readable by its
    // owner only.
    EXPECT_EQ(state.size(), 22U);
    EXPECT_EQ(state["pid"], child->pid());
    EXPECT_EQ(state["standalone"], false);
    EXPECT_EQ(vexilo::testing::modeOf(statusFile) & 0777, 0600U);
    EXPECT_EQ(child->terminate(), 0) << child->errorOutput();
}

/// The width and height in a PNG file's header, or zeros.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::filesystem::path& file) {
    // A PNG file begins with an 8-byte signature whose bytes 1 to 3 read "PNG". The header chunk's
    // width and height follow at bytes 16 and 20. A short or non-PNG file gives {0, 0}.
    std::ifstream png(file, std::ios::binary);
    std::string header(24, '\0');
    if (!png.read(header.data(), 24) || header.compare(1, 3, "PNG") != 0)
        return {0, 0};
    const auto field = [&](std::size_t at) {
        // Each field is read big-endian, so the bytes 00 00 01 90 give 400.
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(header[at + i]);
        return value;
    };
    return {field(16), field(20)};
}

TEST_F(VexiloProgram, SignedInTheVoicePanelSnapshotIsWrittenAndTheProgramEnds) {
    signIn();
    const auto picture = prefix.path() / "voice.png";
    // Clearing the platform variable lets the program use the private X server that the wrapper
    // provides.
    vexilo::testing::ScopedEnvironment display{"QT_QPA_PLATFORM", std::nullopt};
    vexilo::testing::ChildProcess child(
        {VEXILO_RUN_WITH_XVFB, program(), "--voice-ui-snapshot", picture.string(), "--recording-ui"});
    // The wrapper ends, with the program's status, once the program has; a sanitizer build starts slowly.
    const auto ended = [&] {
        std::ifstream status("/proc/" + std::to_string(child.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("State:", 0) == 0)
                return line.find('Z') != std::string::npos;
        }
        return true;
    };
    // A zombie or a vanished process counts as ended, so reaping by wait() afterwards still
    // returns the status.
    ASSERT_TRUE(waitUntil(ended, std::chrono::minutes(2))) << "still running";
    EXPECT_EQ(child.wait(), 0) << child.errorOutput();
    // The snapshot is expected to be 400 by 270 pixels.
    EXPECT_EQ(pngSize(picture), std::make_pair(400U, 270U));
}

// Outside the Secret Service wrapper: the program starts without one.
using VexiloProgramAlone = VexiloProgram;

TEST_F(VexiloProgramAlone, BadInputStillStartsAndQuits) {
    // Malformed JSON in the preferences file, an unreachable session bus and an unreachable audio
    // server: the program must still start and quit cleanly with each of them.
    std::filesystem::create_directories(home.configHome() / "Vexilo");
    std::ofstream(home.configHome() / "Vexilo/app.vexilo.macos.json") << "[1, 2";
    vexilo::testing::ScopedEnvironment noKeyring{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
    vexilo::testing::ScopedEnvironment noAudio{"PULSE_SERVER", "unix:/nonexistent"};
    // Malformed app information, then an address the account client refuses.
    for (const std::string appInfo :
         {"{not json", R"({"VXAccountServiceURL": "ftp://user@nowhere:99999"})"}) {
        SCOPED_TRACE(appInfo);
        // Each pass replaces the app information before launching, with an unknown switch added.
        std::ofstream(prefix.path() / "share/vexilo/app-info.json", std::ios::trunc) << appInfo;
        auto child = std::make_unique<vexilo::testing::ChildProcess>(
            std::vector<std::string>{program(), "--no-such-switch", "--video-diagnostics"});
        // Only the socket's file is awaited, since a refused account address may leave the bridge
        // unable to answer.
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(socket()); }, kProgramStart))
            << child->errorOutput();
        ASSERT_TRUE(waitUntil([&] { return catchesTerminate(child->pid()); }, kProgramStart));
        // SIGTERM is sent only after the handler is installed, so that it arrives as a quit
        // request.
        ASSERT_EQ(kill(child->pid(), SIGTERM), 0);
        ASSERT_EQ(kill(child->pid(), SIGINT), 0);  // a repeated request joins the first
        EXPECT_EQ(child->wait(), 0) << child->errorOutput();
        // Removing the socket keeps the next pass's wait from being met by the file this run left
        // behind.
        std::filesystem::remove(socket());
    }
}

}  // namespace
}  // namespace vexilo::app::testing
