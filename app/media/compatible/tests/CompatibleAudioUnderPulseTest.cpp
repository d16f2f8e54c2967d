// The fallback end to end against the private PulseAudio server: a native capture refused the microphone, the
// server's real default source, the script helper and the real clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>

#include "FakeHelper.h"
#include "PulseControl.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "app/media/NativeMedia.h"
#include "app/media/compatible/CompatibleMedia.h"
#include "vexilo/platform/FakeMediaPermissions.h"

using namespace std::chrono_literals;
using namespace vexilo::media;

namespace {

/// The real clock, counting the sleeps that have not ended yet.
class CountingClock final : public vexilo::platform::Clock {
  public:
    std::chrono::system_clock::time_point now() const override { return real_.now(); }
    std::chrono::steady_clock::duration uptime() const override { return real_.uptime(); }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override {
        ++asleep_;
        co_await real_.sleep(duration);
        --asleep_;
    }
    QCoro::Task<> sleepUnlessStopped(std::chrono::milliseconds duration,
                                     std::shared_ptr<vexilo::platform::StopFlag> flag) override {
        ++asleep_;
        co_await real_.sleepUnlessStopped(duration, std::move(flag));
        --asleep_;
    }
    int asleep() const { return asleep_; }

  private:
    vexilo::platform::SystemClock& real_ = vexilo::platform::SystemClock::shared();
    std::atomic<int> asleep_{0};
};

/// A compatible capture over a native one that is refused the microphone, with the helper in a private home.
struct RefusedRig {
    RefusedRig() {
        media.setOnPCM([this](const QByteArray& audio, const std::string& speaker) {
            std::lock_guard lock(mutex);
            speakers.insert(speaker);
            bytes += audio.size();
        });
        media.setOnStatus([this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    /// The helper's poll loop ends at its first wake after the stop, on this thread's event loop: nothing is
    /// left asleep once it has.
    ~RefusedRig() {
        QCoro::waitFor(media.stopAudio());
        EXPECT_TRUE(vexilo::testing::waitUntil([this] { return clock.asleep() == 0; })) << clock.asleep();
    }
    RefusedRig(const RefusedRig&) = delete;
    RefusedRig& operator=(const RefusedRig&) = delete;

    vexilo::testing::IsolatedHome home;
    vexilo::testing::TemporaryFolder temporary;
    vexilo::testing::ScopedEnvironment temporaryFolder{"TMPDIR", temporary.path().string()};
    vexilo::testing::FakeHelper helper{home.path()};
    vexilo::platform::FakeMediaPermissions refused;  // denies
    CountingClock clock;
    CompatibleMedia media{
        std::make_unique<NativeMedia>(vexilo::platform::audio::AudioServer::system(), refused),
        helperCandidates(home.path(), home.path() / "system"), vexilo::platform::audio::AudioServer::system(),
        clock};
    std::mutex mutex;
    std::set<std::string> speakers;
    qsizetype bytes = 0;
    std::vector<std::string> lines;
};

}  // namespace

TEST(CompatibleAudioUnderPulse, RefusedMicrophoneIsHeardThroughTheHelper) {
    RefusedRig rig;
    const auto audio = rig.temporary.path() / "speech.raw";
    std::ofstream(audio, std::ios::binary) << std::string(6400, '\x01');
    rig.helper.setScenario("local_status='麦克风已连接'\nlocal_audio='" + audio.string() + "'");

    const auto started = QCoro::waitFor(rig.media.startAudio(std::nullopt, "wechat"));
    ASSERT_TRUE(started) << describe(started.error());
    const std::string modeLine = "兼容音频模式 · 使用原有已授权助手，系统默认麦克风：Test Microphone";
    // The helper's audio may arrive before the start returns; the mode line follows that return.
    static_cast<void>(vexilo::testing::waitUntil(
        [&] {
            std::lock_guard lock(rig.mutex);
            return rig.bytes >= 6400 &&
                   std::find(rig.lines.begin(), rig.lines.end(), modeLine) != rig.lines.end();
        },
        20s));
    QCoro::waitFor(rig.media.stopAudio());
    std::lock_guard lock(rig.mutex);
    EXPECT_EQ(rig.bytes, 6400);
    EXPECT_EQ(rig.speakers, std::set<std::string>{"local"});
    EXPECT_THAT(rig.lines, ::testing::Contains(modeLine));
    EXPECT_TRUE(rig.helper.leftOnStopFile());
}

TEST(CompatibleAudioUnderPulse, WithoutTheHelperTheRefusalIsExplained) {
    RefusedRig rig;
    std::filesystem::remove(rig.helper.program());
    const auto result = QCoro::waitFor(rig.media.startAudio(std::nullopt, "wechat"));
    ASSERT_FALSE(result);
    EXPECT_EQ(describe(result.error()),
              "请在系统设置中允许麦克风；当前也未找到原有已授权的 Lorvane 音频助手权限。");
}

TEST(CompatibleAudioUnderPulse, AVirtualDefaultInputIsRefused) {
    RefusedRig rig;
    vexilo::testing::pactl({"set-default-source", "vexilo_test_virtual_input"});
    const auto result = QCoro::waitFor(rig.media.startAudio(std::nullopt, "wechat"));
    vexilo::testing::pactl({"set-default-source", "vexilo_test_microphone"});
    ASSERT_FALSE(result);
    EXPECT_EQ(describe(result.error()),
              "兼容音频模式需要把系统默认输入设为物理麦克风，不能使用虚拟设备或聚合设备。");
    EXPECT_EQ(rig.helper.starts(), 0);
}
