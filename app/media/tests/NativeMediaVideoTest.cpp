// The camera half of NativeMedia against fake cameras and permissions: the choice of camera, every failure
// text, the start/stop protocol and which frames reach onFrame; and the V4L2 cameras where this machine can
// show them (no cameras, nodes that are no camera).
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "app/media/FakeCameraSource.h"
#include "app/media/NativeMedia.h"
#include "app/media/V4l2CameraSource.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/platform/FakeMediaPermissions.h"

using namespace vexilo::media;
using vexilo::platform::FakeMediaPermissions;

namespace {

/// A NativeMedia over fake cameras (a USB camera and OBS's virtual one) that counts delivered frames.
struct CameraRig {
    CameraRig() {
        // The virtual camera comes first, so a fallback that took the first entry would pick it.
        cameras.setDevices({{"/dev/video2", "OBS Virtual Camera"}, {"/dev/video0", "USB Camera"}});
        permissions.answer = FakeMediaPermissions::Answer::grant;
        // Frames arrive on the camera queue's thread, so only the width is recorded, under the
        // mutex.
        media.setOnFrame([this](const PixelBuffer& frame) {
            std::lock_guard lock(mutex);
            delivered.push_back(frame.width);
        });
    }

    vexilo::Expected<void, CaptureError> start(std::optional<std::string> id) {
        // Waits until the start finishes.
        return QCoro::waitFor(media.startVideo(std::move(id)));
    }
    void stop() { QCoro::waitFor(media.stopVideo()); }
    /// Frames delivered so far, each known by its width.
    std::vector<int> frames() {
        // Returns a copy under the lock, safe to compare while frames may still arrive.
        std::lock_guard lock(mutex);
        return delivered;
    }
    /// Waits until `count` frames were delivered (the camera queue delivers them on its own thread).
    bool waitForFrames(std::size_t count) {
        // Bounded at five seconds; kNoPump, because delivery happens on the queue's own thread.
        return vexilo::testing::waitUntil([&] { return frames().size() >= count; }, std::chrono::seconds(5),
                                          vexilo::testing::kNoPump);
    }
    /// A frame known by its width.
    static PixelBuffer frameOfWidth(int width) { return *PixelBuffer::allocate(width, 2); }

    vexilo::platform::audio::FakeAudioServer server;
    FakeMediaPermissions permissions;
    FakeCameraSource cameras;
    NativeMedia media{server, permissions, cameras};
    // Guards delivered between the delivering thread and the test.
    std::mutex mutex;
    std::vector<int> delivered;
};

// Maps success to "started", so success and each failure text compare as strings.
std::string describeStart(const vexilo::Expected<void, CaptureError>& result) {
    return result ? "started" : describe(result.error());
}

/// Holds the camera queue busy from inside a delivered frame until release().
struct QueueBlocker {
    std::promise<void> entered;
    std::promise<void> released;
    // Built from released, which is declared just above and so initialized first; the shared
    // future lets the handler wait while the promise stays with the test.
    std::shared_future<void> release = released.get_future().share();
};

class NativeMediaVideoTest : public ::testing::Test, protected CameraRig {};

}  // namespace

TEST_F(NativeMediaVideoTest, FramesOfTheChosenCameraReachOnFrameUntilTheStop) {
    ASSERT_TRUE(start("/dev/video0"));
    EXPECT_EQ(cameras.openedIds(), std::vector<std::string>{"/dev/video0"});
    // Two frames from the open capture, both expected in push order.
    cameras.push(frameOfWidth(1));
    cameras.push(frameOfWidth(2));
    ASSERT_TRUE(waitForFrames(2));
    stop();
    EXPECT_EQ(frames(), (std::vector<int>{1, 2}));
    EXPECT_EQ(cameras.runningCaptures(), 0);
    // Pushed after the stop, then stopped again: the frame must not arrive, and a second stop on
    // idle video must do no harm.
    cameras.push(frameOfWidth(3));
    stop();
    EXPECT_EQ(frames(), (std::vector<int>{1, 2}));
}

TEST_F(NativeMediaVideoTest, TheFallbackSkipsOurOwnAndOBSCamerasUnlikeTheListing) {
    const struct {
        const char* name;
        // Listing ignores case and fallback does not, so a lowercase variant of a hidden name
        // stays unlisted yet can be chosen.
        bool listed;  // shown by cameras(): case is ignored there
        bool chosen;  // picked by the fallback: case counts there
    } cases[] = {
        {"USB Camera", true, true},          {"OBS Virtual Camera", false, false},
        {"obs virtual camera", false, true}, {"OBS Studio Capture", true, false},
        {"Translator Camera", true, false},  {"Vexilo Camera", false, false},
        {"vexilo camera", false, true},      {"VEXILO", false, true},
    };
    // Each row gets a fresh rig with its name as the only device, so the fallback either picks it
    // or finds no camera.
    for (const auto& row : cases) {
        CameraRig rig;
        rig.cameras.setDevices({{"/dev/video4", row.name}});
        EXPECT_EQ(NativeMedia::isListedCamera(row.name), row.listed) << row.name;
        const auto started = rig.start(std::nullopt);
        EXPECT_EQ(describeStart(started), row.chosen ? "started" : "未连接物理摄像头。") << row.name;
        EXPECT_EQ(rig.cameras.openedIds().size(), row.chosen ? 1U : 0U) << row.name;
        rig.stop();
    }
}

TEST_F(NativeMediaVideoTest, ARequestedCameraThatIsGoneFallsBack) {
    cameras.setDevices({{"/dev/video2", "OBS Virtual Camera"},
                        {"/dev/video3", "Vexilo Camera"},
                        {"/dev/video0", "USB Camera"},
                        {"/dev/video1", "Second Camera"}});
    // A missing identifier falls back like no choice: the first two names are skipped and
    // /dev/video0, ahead of /dev/video1 in the list, is taken.
    for (const std::optional<std::string>& id :
         {std::optional<std::string>{"/dev/video9"}, std::optional<std::string>{}}) {
        ASSERT_TRUE(start(id));
        EXPECT_EQ(cameras.openedIds().back(), "/dev/video0");
    }
    // Named, even a camera the fallback never picks is used.
    ASSERT_TRUE(start("/dev/video2"));
    EXPECT_EQ(cameras.openedIds().back(), "/dev/video2");
    EXPECT_EQ(cameras.runningCaptures(), 1);
}

TEST_F(NativeMediaVideoTest, EachFailureHasItsTextAndLeavesVideoIdle) {
    const struct {
        const char* situation;
        std::function<void(CameraRig&)> arrange;
        std::string expected;
    } cases[] = {
        {"permission refused",
         [](CameraRig& rig) { rig.permissions.answer = FakeMediaPermissions::Answer::deny; },
         "请在系统设置中允许摄像头权限。"},
        {"no cameras", [](CameraRig& rig) { rig.cameras.setDevices({}); }, "未连接物理摄像头。"},
        {"node cannot be opened",
         [](CameraRig& rig) {
             // A system error with EBUSY reports the operating system's text for that errno; the
             // other reasons map to fixed texts.
             rig.cameras.failOpens(CameraOpenError{CameraOpenError::Reason::system, EBUSY});
         },
         "Device or resource busy"},
        {"not a capture device",
         [](CameraRig& rig) { rig.cameras.failOpens(CameraOpenError{CameraOpenError::Reason::notCapture}); },
         "无法打开所选摄像头。"},
        {"format or stream refused",
         [](CameraRig& rig) { rig.cameras.failOpens(CameraOpenError{CameraOpenError::Reason::noVideo}); },
         "无法取得摄像头视频。"},
    };
    for (const auto& row : cases) {
        CameraRig rig;
        row.arrange(rig);
        // Starting with an explicit identifier makes each failure come from opening the camera
        // rather than from the choice.
        const auto started = rig.start("/dev/video0");
        EXPECT_EQ(describeStart(started), row.expected) << row.situation;
        EXPECT_EQ(rig.cameras.runningCaptures(), 0) << row.situation;
        // Fails only if a frame was both accepted by the fake and delivered, since nothing is
        // delivered when no capture runs.
        EXPECT_FALSE(rig.cameras.push(frameOfWidth(1)) && !rig.frames().empty()) << row.situation;
    }
    // Denial with no camera named still yields NativeMediaError::denied for the camera, like the
    // microphone's.
    CameraRig denied;
    denied.permissions.answer = FakeMediaPermissions::Answer::deny;
    const auto refused = denied.start(std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<NativeMediaError>(refused.error()), NativeMediaError::denied("摄像头"));
}

TEST_F(NativeMediaVideoTest, StopDuringThePermissionPromptEndsTheStartQuietly) {
    permissions.answer = FakeMediaPermissions::Answer::wait;
    auto pending = media.startVideo("/dev/video0");
    ASSERT_TRUE(permissions.waiting());
    stop();
    permissions.settle(true);
    EXPECT_TRUE(QCoro::waitFor(std::move(pending)));
    // The late grant after the stop opens no camera at all.
    EXPECT_TRUE(cameras.openedIds().empty());
}

TEST_F(NativeMediaVideoTest, SecondStartEndsTheFirstAndItsLateFramesAreDropped) {
    ASSERT_TRUE(start("/dev/video0"));
    ASSERT_TRUE(start("/dev/video0"));
    EXPECT_EQ(cameras.openedIds().size(), 2U);
    EXPECT_EQ(cameras.runningCaptures(), 1);
    // A frame the first capture queued just before it ended.
    cameras.pushFrom(0, frameOfWidth(7));
    cameras.push(frameOfWidth(8));
    ASSERT_TRUE(waitForFrames(1));
    stop();
    EXPECT_EQ(frames(), std::vector<int>{8});
}

TEST_F(NativeMediaVideoTest, FramesQueuedBeforeTheStopAreNeverDelivered) {
    QueueBlocker blocker;
    // Frame 1 blocks the handler until the test releases it, keeping the camera queue busy.
    media.setOnFrame([&](const PixelBuffer& frame) {
        if (frame.width == 1) {
            blocker.entered.set_value();
            blocker.release.wait();
        }
        std::lock_guard lock(mutex);
        delivered.push_back(frame.width);
    });
    ASSERT_TRUE(start("/dev/video0"));
    cameras.push(frameOfWidth(1));
    // Waiting until the handler has entered ensures frames 2 and 3 queue behind frame 1.
    blocker.entered.get_future().wait();
    // The queue is busy delivering frame 1; frames 2 and 3 wait behind it.
    cameras.push(frameOfWidth(2));
    cameras.push(frameOfWidth(3));
    // Run on another thread, since stopVideo blocks until the queue is free and this thread has to
    // release the blocker.
    auto stopped = std::async(std::launch::async, [this] { QCoro::waitFor(media.stopVideo()); });
    // stopVideo marks video unwanted at once, then waits for the queue.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Frame 1 can now finish; frames 2 and 3 are then dropped, because video is no longer wanted.
    blocker.released.set_value();
    stopped.get();
    EXPECT_EQ(frames(), std::vector<int>{1});
}

TEST(V4l2CameraSource, NoCamerasMeansNoCameraToStart) {
    vexilo::testing::TemporaryFolder folder;
    // A plain file named like a device node, so the folder holds no camera.
    std::ofstream(folder.file("video0")) << "not a device";
    V4l2CameraSource cameras(folder.path());
    EXPECT_TRUE(cameras.devices().empty());
    vexilo::platform::audio::FakeAudioServer server;
    FakeMediaPermissions permissions;
    permissions.answer = FakeMediaPermissions::Answer::grant;
    NativeMedia media(server, permissions, cameras);
    EXPECT_EQ(describeStart(QCoro::waitFor(media.startVideo(std::nullopt))), "未连接物理摄像头。");
    // The named path is not among the listed devices, so the start fails with the same no-camera
    // text.
    EXPECT_EQ(describeStart(QCoro::waitFor(media.startVideo(folder.file("video0")))), "未连接物理摄像头。");
}

TEST(V4l2CameraSource, NodesThatAreNoCameraAreRefused) {
    vexilo::testing::TemporaryFolder folder;
    std::ofstream(folder.file("plain")) << "not a device";
    V4l2CameraSource cameras(folder.path());
    // Queue on which open would deliver frames; no open here succeeds.
    vexilo::platform::SerialQueue queue("test.camera");
    const struct {
        std::string path;
        CameraOpenError expected;
    } cases[] = {
        {folder.file("missing"), {CameraOpenError::Reason::system, ENOENT}},
        // libv4l2 refuses to open what does not answer as a V4L2 device.
        {folder.file("plain"), {CameraOpenError::Reason::notCapture}},
        {"/dev/null", {CameraOpenError::Reason::notCapture}},
    };
    // open reports each failure directly: a missing path as a system error with ENOENT, and a file
    // or /dev/null as no capture device.
    for (const auto& row : cases) {
        const auto capture = cameras.open(row.path, queue, [](const PixelBuffer&) {});
        ASSERT_FALSE(capture) << row.path;
        EXPECT_EQ(capture.error(), row.expected) << row.path;
    }
}
