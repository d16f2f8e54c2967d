// The status file and the quota notice over a started controller with the fake WhatsApp, on Qt's offscreen
// platform: what the file holds, when it is rewritten, where the notice stands and when it shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "ControllerRig.h"
#include "RecordingWindowPlatform.h"
#include "WidgetApplication.h"
#include "app/whatsapp/overlay-ui/OverlayNoticeWindows.h"
#include "vexilo/platform/Paths.h"

namespace vexilo::whatsapp {
namespace {

using testing::ControllerRig;

// Reads the whole file in one go through its stream buffer.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh temporary folder and a recording window platform. The notices are handed
// to a started controller rig, which owns them, so only a raw pointer is kept here.
struct NoticeRig : vexilo::testing::WidgetApplicationFirst, ::testing::Test {
    vexilo::testing::TemporaryFolder statusFolder;
    std::filesystem::path statusPath = statusFolder.path() / "desktop-ui-state.json";
    widgets::testing::RecordingWindowPlatform platform;
    OverlayNoticeWindows* notices = nullptr;
    std::unique_ptr<ControllerRig> rig;

    // A test may call this again to use another path. The assignment releases the old rig and its
    // notices, and `notices` is re-pointed.
    void make(std::optional<std::filesystem::path> path) {
        auto made = std::make_unique<OverlayNoticeWindows>(platform, OverlayStatusFile(std::move(path)));
        notices = made.get();
        rig = std::make_unique<ControllerRig>(true, std::move(made));
    }
    void SetUp() override { make(statusPath); }
    // A quota window that was never created counts as not shown.
    bool noticeShown() { return notices->quotaWindow() != nullptr && notices->quotaWindow()->isVisible(); }
};

// The file written at start must equal its own compact dump. nlohmann's default object keeps keys
// sorted, so equality proves sorted keys and no white space. The mode check keeps only the
// permission bits and expects owner read and write alone.
TEST_F(NoticeRig, TheStatusFileHoldsTwentyTwoSortedKeysCompactAndOwnerOnly) {
    const std::string written = contents(statusPath);
    const auto state = nlohmann::json::parse(written);
    EXPECT_EQ(state.size(), 22U);
    EXPECT_EQ(state.dump(), written) << "sorted keys, no white space";
    for (const char* key : {"pid",
                            "trusted",
                            "foreground",
                            "composerLocated",
                            "sendLocated",
                            "microphoneLocated",
                            "panelVisible",
                            "panelFrame",
                            "controlFrame",
                            "visibilityReason",
                            "menuOpen",
                            "menuTracking",
                            "sendReady",
                            "controlAuto",
                            "enterHookActive",
                            "capturedEnterCount",
                            "voiceState",
                            "primaryClicks",
                            "primaryClickState",
                            "standalone",
                            "hostExecutable",
                            "usesBundledHost"}) {
        EXPECT_TRUE(state.contains(key)) << key;
    }
    EXPECT_EQ(state["pid"], ::getpid());
    EXPECT_EQ(state["composerLocated"], true);
    EXPECT_EQ(state["microphoneLocated"], true);
    EXPECT_EQ(state["controlFrame"], "{{0, 0}, {36, 36}}");
    EXPECT_EQ(state["voiceState"], "idle");
    EXPECT_EQ(state["standalone"], false);
    struct stat info {};
    ASSERT_EQ(::stat(statusPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

// Two writes with nothing changed leave the same inode and modification time, so an unchanged
// state is not written. A click changes primaryClicks, and the new inode shows the file was
// replaced, not rewritten in place.
TEST_F(NoticeRig, AnUnchangedStateKeepsTheFileAndAClickRewritesIt) {
    struct stat before {};
    ASSERT_EQ(::stat(statusPath.c_str(), &before), 0);
    rig->controller->writeDiagnosticState();
    rig->controller->writeDiagnosticState();
    struct stat same {};
    ASSERT_EQ(::stat(statusPath.c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, before.st_ino);
    EXPECT_EQ(same.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(same.st_mtim.tv_sec, before.st_mtim.tv_sec);

    rig->controller->performPrimaryClick();
    rig->controller->writeDiagnosticState();
    struct stat after {};
    ASSERT_EQ(::stat(statusPath.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename";
    EXPECT_EQ(nlohmann::json::parse(contents(statusPath))["primaryClicks"], 1);
}

// Given a folder as the status path, writes leave it a folder with nothing inside.
TEST_F(NoticeRig, AStatusPathThatIsAFolderIsLeftAlone) {
    const auto folder = statusFolder.path() / "folder";
    std::filesystem::create_directory(folder);
    make(folder);
    rig->controller->performPrimaryClick();
    rig->controller->writeDiagnosticState();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The value after --status-file wins. One executable path falls back to the support directory,
// while the other, and a flag with no value, give none. rectText prints origin then size in
// shortest decimal form, with whole numbers and no fraction.
TEST(OverlayStatusFile, LocationAndFrameText) {
    vexilo::testing::IsolatedHome home;
    EXPECT_EQ(OverlayStatusFile::diagnosticURL({"probe", "--status-file", "/tmp/s.json"}, "/usr/bin/other"),
              std::filesystem::path("/tmp/s.json"));
    EXPECT_EQ(OverlayStatusFile::diagnosticURL({"vexilo"}, "/opt/vexilo/bin/vexilo"),
              platform::supportDirectory() / "desktop-ui-state.json");
    EXPECT_EQ(OverlayStatusFile::diagnosticURL({"probe"}, "/usr/bin/vexilo-whatsapp-probe"), std::nullopt);
    EXPECT_EQ(OverlayStatusFile::diagnosticURL({"probe", "--status-file"}, "/usr/bin/probe"), std::nullopt);
    EXPECT_EQ(OverlayStatusFile::rectText({100, 814.5, 36, 0.1}), "{{100, 814.5}, {36, 0.1}}");
    EXPECT_EQ(OverlayStatusFile::rectText({-3, 0, 0, 0}), "{{-3, 0}, {0, 0}}");
}

// A notice shows once per chat and quota state. Hiding it and asking again with the same pair
// shows nothing, while a new quota state or a stop shows it again. Placement: right edge 950 + 36
// = 986 gives x = 986 − 380 = 606, and y = 750 − 12 − 64 = 674.
TEST_F(NoticeRig, TheQuotaNoticeShowsOncePerChatAndQuotaStateAboveTheButton) {
    rig->controller->updateQuota(true, false);
    rig->settle();
    rig->controller->quotaReminder();
    ASSERT_TRUE(noticeShown());
    EXPECT_EQ(notices->quotaText(), QStringLiteral("语音通话额度不足，已切换为原生录音。"));
    EXPECT_EQ(rig->controller->lastMessage(), "语音通话额度不足，已切换为原生录音。");
    // The microphone at (950, 750, 36, 36): right-aligned with it, 12 points above its top.
    EXPECT_EQ(notices->quotaWindow()->geometry(), QRect(986 - 380, 750 - 12 - 64, 380, 64));
    // The notice lets mouse events pass through to whatever lies beneath it.
    EXPECT_TRUE(notices->quotaWindow()->testAttribute(Qt::WA_TransparentForMouseEvents));

    notices->orderQuotaOut();
    rig->controller->quotaReminder();
    EXPECT_FALSE(noticeShown()) << "same chat and quota state";

    rig->controller->updateQuota(false, true);
    rig->settle();
    rig->controller->quotaReminder();
    EXPECT_TRUE(noticeShown());
    EXPECT_EQ(notices->quotaText(), QStringLiteral("文本翻译额度不足，文字和录音已切换为原生。"));

    notices->orderQuotaOut();
    rig->controller->stop();
    rig->controller->quotaReminder();
    EXPECT_TRUE(noticeShown()) << "again after a stop";
}

// With another application in front, the message is still recorded but no notice is shown.
TEST_F(NoticeRig, NothingShowsWithAnotherApplicationInFront) {
    rig->inFront(1, "org.example.other");
    rig->controller->updateQuota(false, false);
    rig->settle();
    rig->controller->quotaReminder();
    EXPECT_EQ(rig->controller->lastMessage(), "文本和语音通话额度已用完，已切换为原生收发。");
    EXPECT_FALSE(noticeShown());
}

// Right-aligned to a microphone at x 10, the left edge would be 10 + 36 − 380 = −334, so the test
// expects it held at 0.
TEST_F(NoticeRig, NearTheLeftEdgeTheNoticeStartsAtZero) {
    rig->edit(rig->whatsapp.microphone, [](platform::desktop::FakeElement& button) {
        button.frame = platform::desktop::ScreenRect{10, 750, 36, 36};
    });
    rig->refresh();
    rig->controller->updateQuota(true, false);
    rig->settle();
    rig->controller->quotaReminder();
    ASSERT_TRUE(noticeShown());
    EXPECT_EQ(notices->quotaWindow()->geometry().x(), 0);
}

}  // namespace
}  // namespace vexilo::whatsapp
