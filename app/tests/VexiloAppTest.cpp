// The application with the session tests' controller: the tray menu's entries, the one quit decision, the
// launch tasks (update hook, video switches and their diagnostics file) and the two windows.
#include <gtest/gtest.h>

#include <QToolButton>
#include <fstream>

#include "AppFixture.h"
#include "WaitUntil.h"
#include "app/account-ui/PlatformAccountHeader.h"
#include "app/account-ui/PlatformAccountPanel.h"

namespace vexilo::app::testing {
namespace {

using vexilo::testing::waitUntil;

// "-" stands for a separator. When present, the WhatsApp section sits between the session entries
// and the settings entries, followed by its own separator.
TEST_F(AppTest, TheMenuHasItsEntriesWithAndWithoutTheWhatsAppSection) {
    launch();
    const std::vector<std::string> head{"显示主窗口", "-", "开始同译", "新对话 · 清屏", "导出记录…", "-"};
    const std::vector<std::string> whatsAppSection{"WhatsApp 本体翻译", "WhatsApp 状态", "-"};
    const std::vector<std::string> tail{"设置…", "-", "检查更新…", "-", "退出"};
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), whatsAppSection.begin(), whatsAppSection.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(menuLines(), expected);

    // Turning the flag off before a second launch builds a menu without that section, and without
    // the separator that comes with it.
    withWhatsApp = false;
    launch();
    expected = head;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(menuLines(), expected);
    EXPECT_EQ(launch().trayMenu()->accessibleName(), "Vexilo");
}

TEST_F(AppTest, TheStartEntryFollowsTheController) {
    launch();
    // Holding the credentials step keeps the start in progress, so the busy state can be observed.
    credentialsStep.held = true;
    menuEntry("开始同译")->trigger();
    ASSERT_TRUE(waitUntil([&] { return owned->busy(); }));
    // While the controller is busy, the start entry is disabled so a second start cannot be
    // requested.
    EXPECT_FALSE(menuEntry("开始同译")->isEnabled());
    credentialsStep.release();
    ASSERT_TRUE(waitUntil([&] { return owned->running(); }));
    // Once the session runs, the start entry gives way to a stop entry.
    ASSERT_NE(menuEntry("停止同译"), nullptr);
    EXPECT_TRUE(menuEntry("停止同译")->isEnabled());

    menuEntry("停止同译")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !owned->running() && !owned->busy(); }));
    EXPECT_NE(menuEntry("开始同译"), nullptr);
}

TEST_F(AppTest, QuittingWhileIdleEndsAtOnceAndStopsWhatsAppTwice) {
    auto& app = launch();
    // When nothing runs, a quit exits at once and stops the WhatsApp link once.
    app.requestQuit();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(whatsAppStops(), 1);
    // The terminate notice that follows stops the link a second time, so that stop has to bear
    // being repeated.
    app.delegate().applicationWillTerminate();
    EXPECT_EQ(whatsAppStops(), 2);
}

TEST_F(AppTest, QuittingWhileRunningEndsAfterTheShutdownAndLaterRequestsJoinIt) {
    auto& app = launch();
    run(owned->start());
    ASSERT_TRUE(owned->running());
    accountEndStep.held = true;  // the shutdown waits on the account's session end
    // The exit waits for the shutdown, which here hangs on the held account step.
    app.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return accountEndStep.waiting(); }));
    EXPECT_EQ(exits, 0);
    // A second request while the shutdown is pending joins it, and the count below checks that
    // there is still exactly one exit.
    app.requestQuit();  // a repeated SIGTERM
    accountEndStep.release();
    ASSERT_TRUE(waitUntil([&] { return exits > 0; }));
    session::testing::settle();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(owned->running());
    EXPECT_EQ(whatsAppStops(), 2);
}

TEST_F(AppTest, QuittingWhileOnlyTheVideoStartsEndsAfterTheShutdown) {
    auto& app = launch();
    videoStep.held = true;
    auto starting = owned->startVideo();
    ASSERT_TRUE(owned->videoBusy());
    app.requestQuit();
    // The exit comes while the video start is still held: the quit deactivates the output without
    // waiting for that step.
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
    // Releasing the step afterwards must not leave the video running or busy.
    videoStep.release();
    session::testing::settle();
    EXPECT_FALSE(owned->videoRunning());
    EXPECT_FALSE(owned->videoBusy());
    const auto stopped = std::find(calls.begin(), calls.end(), "deactivateVideoOutput");
    EXPECT_LT(stopped, std::find(calls.begin(), calls.end(), "exit"))
        << "the video output stops before the exit";
    EXPECT_EQ(exits, 1);
}

TEST_F(AppTest, TheMenuQuitShutsDownFirst) {
    launch();
    run(owned->start());
    menuEntry("退出")->trigger();
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
    EXPECT_FALSE(owned->running());
}

TEST_F(AppTest, LaunchStartsTheServicesAndTheUpdateHookShutsTheControllerDown) {
    launch();
    // Launch starts the account service before the update service.
    EXPECT_EQ(events, (std::vector<std::string>{"account.start", "updates.start"}));
    ASSERT_TRUE(beforeInstall);
    run(owned->start());
    // The update hook run before an install stops a running controller.
    run(beforeInstall());
    EXPECT_FALSE(owned->running());
    session::registerController(nullptr);
    run(beforeInstall());  // without a controller the hook does nothing
}

TEST_F(AppTest, VideoDiagnosticsAreWrittenOnlyAfterAVideoStart) {
    // The diagnostics file lives in the support folder under the delegate's file name.
    const auto file = home.supportFolder() / TranslatorAppDelegate::kDiagnosticsFile;
    std::filesystem::create_directories(home.supportFolder());
    // The diagnostics switch alone prepares no video output and writes no file.
    launch({"vexilo", "--video-diagnostics"});
    session::testing::settle();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "prepareVideoOutput"), 0);

    // A failing video start is enough for the file to be written.
    videoStep.failure = "OBS 未安装";
    launch({"vexilo", "--video-diagnostics", "--start-video"});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(file); }));
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto diagnostics = nlohmann::json::parse(text);
    // The file holds exactly four keys on a single line and is readable by its owner only.
    EXPECT_EQ(diagnostics.size(), 4U);
    EXPECT_EQ(diagnostics["video_running"], false);
    EXPECT_EQ(diagnostics["microphone_authorization"], 3);
    EXPECT_EQ(diagnostics["video_status"], owned->videoStatus());
    EXPECT_EQ(diagnostics["camera_status"], owned->cameraStatus());
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    EXPECT_EQ(vexilo::testing::modeOf(file) & 0777, 0600U);
}

TEST_F(AppTest, TheDiagnosticsFolderIsNotCreated) {
    // The support folder does not exist, and the run must not create it, even though the video is
    // prepared.
    supportFolder = home.path() / "missing";
    launch({"vexilo", "--start-video", "--video-diagnostics"});
    ASSERT_TRUE(waitUntil([&] { return std::count(calls.begin(), calls.end(), "prepareVideoOutput") == 1; }));
    session::testing::settle();
    EXPECT_FALSE(std::filesystem::exists(supportFolder));
}

TEST_F(AppTest, TheConversationWindowIsOneAtATimeAndBuiltAnewWhenReopened) {
    auto& app = launch();
    // QPointer turns null when the window is deleted, which is how the close below is detected.
    QPointer<QWidget> first = app.conversationWindow();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "Vexilo");
    EXPECT_EQ(first->minimumSize(), VexiloApp::kMinimumSize);
    // The show entry reuses the open window and does not build a second one.
    menuEntry("显示主窗口")->trigger();
    EXPECT_EQ(app.conversationWindow(), first);

    // Closing the window deletes it. With a tray the program keeps running, and the next
    // showConversation builds a new window.
    first->close();
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    EXPECT_EQ(exits, 0) << "the tray keeps the program in reach";
    app.showConversation();
    ASSERT_NE(app.conversationWindow(), nullptr);
    EXPECT_TRUE(app.conversationWindow()->isVisible());
}

TEST_F(AppTest, TheConversationWindowHoldsTheAccountHeaderAndTheSignedOutPanel) {
    auto& app = launch();
    auto* header = app.conversationWindow()->findChild<accountui::PlatformAccountHeader*>();
    ASSERT_NE(header, nullptr);
    // The account button sets the shared account state, and the header then opens its sheet.
    header->accountButton()->click();
    EXPECT_TRUE(accountState.showAccount());
    ASSERT_NE(header->accountSheet(), nullptr);
    // Clearing the state schedules the sheet for deferred deletion. Posting the deferred deletes
    // now makes the sheet go before the check.
    accountState.setShowAccount(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(header->accountSheet(), nullptr);
    const auto panels = app.conversationWindow()->findChildren<accountui::PlatformAccountPanel*>();
    // There is exactly one account panel. It has a title row and no done button.
    ASSERT_EQ(panels.size(), 1) << "the account area's panel";
    EXPECT_NE(panels.front()->titleRow(), nullptr);
    EXPECT_EQ(panels.front()->doneButton(), nullptr);
}

TEST_F(AppTest, ClosingTheWindowWithoutATrayRunsTheQuitDecision) {
    // Without a tray, no tray icon is made, and closing the window goes through the quit decision.
    trayAvailable = false;
    auto& app = launch();
    EXPECT_EQ(app.trayIcon(), nullptr);
    app.conversationWindow()->close();
    EXPECT_EQ(exits, 1);
}

TEST_F(AppTest, TheSettingsWindowIsOneAtATimeAndFreshEachOpening) {
    auto& app = launch();
    menuEntry("设置…")->trigger();
    QPointer<QWidget> first = app.settingsWindow();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), VexiloApp::kSettingsWidth);
    // Opening the settings again while the window is open builds no new window.
    app.openSettings();
    EXPECT_EQ(settingsWindowsMade, 1);
    first->close();
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    // After the close, the next opening builds a fresh window, which brings the count to two.
    app.openSettings();
    EXPECT_EQ(settingsWindowsMade, 2);
}

}  // namespace
}  // namespace vexilo::app::testing
