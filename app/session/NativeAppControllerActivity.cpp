// The call-activity monitor: twice a second, whether the call application records from a microphone; a
// change that lasts three seconds begins a new conversation.
#include <chrono>

#include "app/session/NativeAppController.h"
#include "vexilo/platform/OtherApplications.h"

namespace vexilo::session {

namespace {

// The loop sleeps this long between readings, so the 3-second confirmation below spans about six
// readings.
constexpr auto kActivityPollInterval = std::chrono::milliseconds(500);
constexpr double kActivityConfirmSeconds = 3.0;

constexpr const char* kMicrophoneOnlyActivity = "仅麦克风模式；请使用“新对话 · 清屏”。";
constexpr const char* kUnreportedActivity = "系统暂不能报告通话麦克风活动；请使用“新对话 · 清屏”。";
constexpr const char* kWatchingActivity = "已启用通话活动检测；变化持续 3 秒后自动清屏。";
constexpr const char* kCallStartedActivity = "检测到通话开始，字幕已清屏；完整记录继续保留。";
constexpr const char* kCallEndedActivity = "检测到通话结束，字幕已清屏；完整记录可导出。";

}  // namespace

// Stopping the shared flag ends a loop even while it is suspended in its sleep; dropping the
// controller's reference means the next start makes a fresh flag, while the old loop keeps its
// copy and sees it stopped.
void NativeAppController::cancelActivityMonitor() {
    if (activityTask_) {
        activityTask_->stop();
        activityTask_.reset();
    }
}

void NativeAppController::startActivityMonitor() {
    cancelActivityMonitor();
    // A fresh debouncer, so readings taken before this start cannot count toward a change
    // confirmed after it.
    activityDebouncer_ = CallActivityDebouncer(kActivityConfirmSeconds);
    if (captureApp_ == "none") {
        setActivityStatus(kMicrophoneOnlyActivity);
        return;
    }
    // Without a reader no loop runs and the activity status is left as it was.
    if (!collaborators_.monitorActivity) {
        return;
    }
    activityTask_ = std::make_shared<platform::StopFlag>();
    // Runs on by itself until cancelled or the controller is gone.
    auto loop = runActivityLoop(handle_, activityTask_, collaborators_.clock);
}

QCoro::Task<> NativeAppController::runActivityLoop(WeakHandle controller,
                                                   std::shared_ptr<platform::StopFlag> cancelled,
                                                   platform::Clock* clock) {
    while (!cancelled->stopped()) {
        QCoro::Task<> observed;
        {
            // The handle is locked only for the synchronous reading, never across an await, so
            // each pass re-checks that the controller still exists.
            const auto self = controller.lock();
            if (!self) {
                co_return;  // nothing left to watch for
            }
            NativeAppController& owner = **self;
            // Any capture app other than "whatsapp" is read through the WeChat bundle.
            const std::string_view bundle =
                owner.captureApp_ == "whatsapp" ? platform::kWhatsAppBundle : platform::kWeChatBundle;
            const std::optional<bool> reading = owner.collaborators_.activityReader(bundle);
            // Uptime as fractional seconds, e.g. 1500 ms reads as 1.5, the time base the debouncer
            // compares against its 3 seconds.
            const double now = std::chrono::duration<double>(clock->uptime()).count();
            observed = owner.observeCallActivity(reading, now);
        }
        co_await std::move(observed);
        if (cancelled->stopped()) {
            co_return;
        }
        auto pause = clock->sleepUnlessStopped(kActivityPollInterval, cancelled);
        co_await std::move(pause);
    }
}

QCoro::Task<> NativeAppController::observeCallActivity(std::optional<bool> reading, double now) {
    // While not running or while a start, stop, reconnect or clear holds busy, the reading is
    // dropped without reaching the debouncer.
    if (!running_ || busy_) {
        co_return;
    }
    if (!reading) {
        activityDebouncer_.update(std::nullopt, now);
        setActivityStatus(kUnreportedActivity);
        co_return;
    }
    setActivityStatus(kWatchingActivity);
    // Empty until a new state has lasted the confirmation time; true means the call started, false
    // that it ended.
    const std::optional<bool> change = activityDebouncer_.update(reading, now);
    if (!change) {
        co_return;
    }
    auto cleared = clearConversation();
    co_await std::move(cleared);
    // The clear may have ended the session after a failed step, so the call text is shown only if
    // it still runs.
    if (running_) {
        setActivityStatus(*change ? kCallStartedActivity : kCallEndedActivity);
    }
}

}  // namespace vexilo::session
