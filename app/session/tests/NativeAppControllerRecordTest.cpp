// Video output control, the call-activity monitor, clear, export and the account reset.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ControllerFixture.h"
#include "TemporaryFolder.h"

namespace vexilo::session::testing {
namespace {

using json = nlohmann::json;
using std::chrono::milliseconds;

// The status after a clear during a session with a fixed language.
constexpr const char* kNewConversation = "新对话已开始 · 历史记录保留供统一导出";
// The activity status while the monitor is watching.
constexpr const char* kWatching = "已启用通话活动检测；变化持续 3 秒后自动清屏。";
// The activity status right after a detected change cleared the screen.
constexpr const char* kCallStarted = "检测到通话开始，字幕已清屏；完整记录继续保留。";

class RecordTest : public ControllerTest {
  protected:
    void startRunning() {
        run(controller->start());
        ASSERT_TRUE(controller->running());
    }
    // Delivers a completed local transcription through the installed callbacks. The item id ties
    // it to one turn.
    void speak(const std::string& item, const std::string& text) {
        deliver("local", {{"type", "conversation.item.input_audio_transcription.completed"},
                          {"item_id", item},
                          {"transcript", text}});
    }
    // Reads the whole file into a string.
    static std::string contents(const std::filesystem::path& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

// A stop while the output is starting wins, whether that start then succeeds or fails: the camera
// is never started and is stopped exactly once.
TEST_F(RecordTest, AStopWhileTheOutputStartsChangesNothingAfterwards) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        videoStep = ScriptedStep();
        media = std::make_shared<vexilo::testing::FakeNativeCapture>();
        make();
        videoStep.held = true;
        videoStep.failure = fails ? std::optional<std::string>("OBS 未安装") : std::nullopt;
        auto starting = controller->startVideo();
        EXPECT_TRUE(controller->videoBusy());
        EXPECT_EQ(controller->videoStatus(), "正在启动视频输出…");
        run(controller->stopVideo());
        videoStep.release();
        run(std::move(starting));
        EXPECT_FALSE(controller->videoRunning());
        EXPECT_FALSE(controller->videoBusy());
        EXPECT_EQ(controller->videoStatus(), "视频输出已停止");
        EXPECT_EQ(media->videoStarts, 0);
        EXPECT_EQ(media->videoStops, 1);
        controller.reset();
    }
}

// A session start while the video is starting shows the video's starting status as its error. Once
// the video ends, that becomes nothing on success or the video failure text.
TEST_F(RecordTest, AStartDuringAVideoStartShowsItsOutcomeOnceItEnds) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        videoStep = ScriptedStep();
        transport = std::make_shared<FakeTransport>();
        media = std::make_shared<vexilo::testing::FakeNativeCapture>();
        make();
        videoStep.held = true;
        videoStep.failure = fails ? std::optional<std::string>("OBS 未安装") : std::nullopt;
        auto video = controller->startVideo();
        run(controller->start());
        ASSERT_TRUE(controller->running());
        EXPECT_EQ(controller->error(), "正在启动视频输出…");
        videoStep.release();
        run(std::move(video));
        EXPECT_EQ(controller->videoRunning(), !fails);
        EXPECT_EQ(
            controller->error(),
            fails ? std::optional<std::string>("视频未启动：OBS 未安装 语音同译仍可运行。") : std::nullopt);
        run(controller->stop());
        controller.reset();
    }
}

TEST_F(RecordTest, TheCameraStartsOnlyWhenTheOutputDoesNotCaptureIt) {
    make();
    controller->set("camera_id", "/dev/video3");
    // The output captures the camera itself, so the controller must not start it: videoStarts
    // stays 0.
    controller->videoCaptureByOutput = true;
    run(controller->startVideo());
    EXPECT_EQ(media->videoStarts, 0);
    EXPECT_EQ(controller->videoStatus(), "视频输出中");
    run(controller->stopVideo());

    controller->videoCaptureByOutput = false;
    int composited = 0;
    // No composited-frame handler is set at first.
    EXPECT_FALSE(controller->onCompositedFrame());
    controller->setOnCompositedFrame([&](const media::PixelBuffer&) { ++composited; });
    // The getter returns the gate's sink, so calling it reaches the installed handler once.
    controller->onCompositedFrame()(*media::PixelBuffer::allocate(4, 4));  // reads back the gate's sink
    EXPECT_EQ(composited, 1);
    run(controller->startVideo());
    EXPECT_EQ(media->lastCamera, "/dev/video3");
    EXPECT_TRUE(controller->videoRunning());
    // Camera frames pass through the same sink, which raises the count to 2.
    media->deliverFrame(*media::PixelBuffer::allocate(4, 4));
    EXPECT_EQ(composited, 2);

    // A failing camera is reported in the video status alone, both halves told to stop.
    run(controller->stopVideo());
    media->videoFailure = media::NativeMediaError::denied("摄像头");
    calls.clear();
    run(controller->startVideo());
    EXPECT_EQ(controller->videoStatus(),
              "视频未启动：" + media::describe(*media->videoFailure) + " 语音同译仍可运行。");
    EXPECT_EQ(calls, (std::vector<std::string>{"prepareVideoOutput", "deactivateVideoOutput"}));
    // A camera failure shows only in the video status; the controller's error stays empty.
    EXPECT_EQ(controller->error(), std::nullopt);
}

TEST_F(RecordTest, AChangeThatLastsThreeSecondsClearsOnceAtThreeAndAHalf) {
    monitorActivity = true;
    make();
    controller->set("remote_language", "fr");
    startRunning();
    // The baseline poll at t = 0 reads the bundle for the default remote app.
    ASSERT_EQ(readBundles, std::vector<std::string>{"com.tencent.xinWeChat"});  // t = 0, the baseline
    EXPECT_EQ(controller->activityStatus(), kWatching);
    activityReading = true;
    for (int step = 1; step <= 6; ++step) {
        clock.advance(milliseconds(500));
    }
    // Seven reads: the baseline plus six polls, with no clear yet.
    EXPECT_EQ(readBundles.size(), 7U);
    EXPECT_EQ(transport->starting.calls, 1);  // nothing cleared before t = 3.5
    clock.advance(milliseconds(500));
    ASSERT_TRUE(waitUntil([&] { return !controller->busy(); }));
    // The clear reconnects the transport, which makes this the second start.
    EXPECT_EQ(transport->starting.calls, 2);
    EXPECT_EQ(controller->status(), kNewConversation);
    EXPECT_EQ(controller->activityStatus(), kCallStarted);
    clock.advance(milliseconds(500));
    // The call-started status lasts only until the next poll.
    EXPECT_EQ(controller->activityStatus(), kWatching);
    for (int step = 0; step < 10; ++step) {
        clock.advance(milliseconds(500));
    }
    // A reading that stays changed clears only once.
    EXPECT_EQ(transport->starting.calls, 2);

    // A stop while the loop sleeps: it ends there, with no poll and no clear after the stop.
    run(controller->stop());
    const std::size_t reads = readBundles.size();
    activityReading = false;
    clock.advance(milliseconds(5000));
    // No poll runs after the stop, and no monitor loop is left sleeping on the clock.
    EXPECT_EQ(readBundles.size(), reads);
    EXPECT_EQ(clock.sleepers(), 0U);
    EXPECT_EQ(transport->starting.calls, 2);
}

// A reading of none never clears and yields an explanatory status. With remote_app "none", no
// monitor loop starts at all.
TEST_F(RecordTest, ReadingsOfNoneNeverClearAndNoCallApplicationRunsNoLoop) {
    monitorActivity = true;
    activityReading = std::nullopt;
    make();
    controller->set("remote_app", "whatsapp");
    startRunning();
    for (int step = 0; step < 10; ++step) {
        clock.advance(milliseconds(500));
    }
    EXPECT_EQ(readBundles.front(), "net.whatsapp.WhatsApp");
    EXPECT_EQ(controller->activityStatus(), "系统暂不能报告通话麦克风活动；请使用“新对话 · 清屏”。");
    EXPECT_EQ(transport->starting.calls, 1);
    run(controller->stop());

    readBundles.clear();
    controller->set("remote_app", "none");
    startRunning();
    EXPECT_EQ(controller->activityStatus(), "仅麦克风模式；请使用“新对话 · 清屏”。");
    EXPECT_TRUE(readBundles.empty());
    EXPECT_EQ(clock.sleepers(), 0U);
}

TEST_F(RecordTest, AClearWithoutASessionMovesTheEpochAndConnectsNothing) {
    make();
    startSession();
    speak("i1", "Hello.");
    ASSERT_EQ(controller->localCaptionTurns().size(), 1U);
    // Marks the session not running while its core session and captions remain.
    Access::setRunning(*controller, false);
    const std::string status = controller->status();
    run(controller->clearConversation());
    EXPECT_TRUE(controller->localCaptionTurns().empty());
    // A clear without a running session leaves the status alone and starts no transport.
    EXPECT_EQ(controller->status(), status);
    EXPECT_EQ(transport->starting.calls, 0);
    EXPECT_FALSE(controller->busy());

    failCommands = true;
    run(controller->clearConversation());
    // A failing core clear without a session only sets the error.
    EXPECT_EQ(controller->error(), "core failed");
}

TEST_F(RecordTest, AClearDuringASessionReconnectsAndStatesTheLanguage) {
    for (const std::string language : {"fr", "auto"}) {
        SCOPED_TRACE(language);
        transport = std::make_shared<FakeTransport>();
        media = std::make_shared<vexilo::testing::FakeNativeCapture>();
        make();
        controller->set("remote_language", language);
        startRunning();
        speak("i1", "Hello.");
        ASSERT_EQ(controller->localCaptionTurns().size(), 1U);
        // clear() only schedules the work, so right after it the transport has not been stopped
        // yet.
        controller->clear();  // scheduled, returns at once
        EXPECT_EQ(transport->stopping.calls, 0);
        ASSERT_TRUE(waitUntil([&] { return transport->starting.calls == 2 && !controller->busy(); }));
        EXPECT_TRUE(controller->localCaptionTurns().empty());
        // After a clear, "auto" falls back to the waiting-language status; a fixed language shows
        // the new-conversation status.
        EXPECT_EQ(controller->status(),
                  language == "auto" ? "同译中 · 暂按英语翻译，等待识别对方语言…" : kNewConversation);
        EXPECT_TRUE(Access::gate(*controller).acceptedGeneration());
        EXPECT_EQ(media->audioStarts, 1);
        run(controller->stop());
        controller.reset();
    }
}

// A core clear that fails during a session stops the whole session.
TEST_F(RecordTest, AFailingCoreClearDuringASessionStopsIt) {
    make();
    startRunning();
    failingOp = "clear";
    run(controller->clearConversation());
    EXPECT_EQ(controller->error(), "core failed");
    EXPECT_FALSE(controller->running());
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(transport->running, 0);
}

TEST_F(RecordTest, ExportWritesTheWholeSessionAndFailuresLeaveNoFile) {
    make();
    startRunning();
    speak("i1", "Hello.");
    run(controller->stop());
    vexilo::testing::TemporaryFolder folder;

    // The panel suggests the name of the clock's whole second; a cancelled panel writes nothing.
    controller->exportRecord();
    EXPECT_EQ(suggestedNames, std::vector<std::string>{"同译记录-1700000000.txt"});
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    chosenExportPath = folder.path() / "record.txt";
    controller->exportRecord();
    EXPECT_EQ(controller->status(), "记录已导出");
    EXPECT_NE(contents(*chosenExportPath).find("Hello."), std::string::npos);

    const std::string status = controller->status();
    // A path into a missing folder, and a path whose std::string of length 8 keeps an embedded NUL
    // byte. Both must fail without changing the status.
    for (const std::filesystem::path& path :
         {folder.path() / "missing" / "record.txt",
          std::filesystem::path(folder.path().string() + std::string("/a\0b.txt", 8))}) {
        SCOPED_TRACE(path.string());
        controller->setError(std::nullopt);
        chosenExportPath = path;
        controller->exportRecord();
        EXPECT_TRUE(controller->error().has_value());
        EXPECT_EQ(controller->status(), status);
        // The direct overload reports the same failure by returning false.
        EXPECT_FALSE(controller->exportRecord(path));
    }
    // Only record.txt exists, so the failed exports left no partial file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(RecordTest, AnAccountResetEmptiesTheListEvenWhenTheCoreFails) {
    make();
    startSession();
    speak("i1", "Hello.");
    ASSERT_EQ(controller->translatedTurns(), 1);
    ASSERT_EQ(controller->localCaptionTurns().size(), 1U);
    failCommands = true;
    // The list and the translated-turn count are emptied even though the core command fails.
    controller->resetAccountHistory();
    EXPECT_TRUE(controller->localCaptionTurns().empty());
    EXPECT_EQ(controller->translatedTurns(), 0);

    failCommands = false;
    // Device refresh still works after the reset, listing one camera and one microphone.
    controller->refreshDevices();
    EXPECT_EQ(controller->cameras().size(), 1U);
    EXPECT_EQ(controller->microphones().size(), 1U);
}

}  // namespace
}  // namespace vexilo::session::testing
