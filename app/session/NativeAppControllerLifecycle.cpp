// Session start, stop, reconnect and shutdown. Each wait is a point where a user's stop may run: a start
// notices it through `generation_`, a reconnect or clear through the generation it began with.
#include <utility>

#include "app/session/NativeAppController.h"
#include "app/session/SessionEventRules.h"
#include "common/Json.h"

namespace vexilo::session {

namespace {

constexpr const char* kConnectingStatus = "正在连接…";
constexpr const char* kSendingStatus = "同译中 · 音频正在发送至阿里云";
constexpr const char* kReconnectedStatus = "同译已连接";
constexpr const char* kAwaitingLanguageStatus = "同译中 · 暂按英语翻译，等待识别对方语言…";
constexpr const char* kStoppedStatus = "已停止 · 记录可导出";

}  // namespace

// The command runs synchronously on the calling thread.
Expected<nlohmann::json, SessionError> NativeAppController::sendCore(std::string_view op) {
    return collaborators_.command(nlohmann::json{{"op", op}});
}

void NativeAppController::forgetRemoteLanguage() {
    publish(detectedRemoteLanguage_, std::optional<std::string>(),
            &NativeAppController::detectedRemoteLanguageChanged);
}

// E.g. remote_language "auto" with nothing detected gives the waiting text; a fixed language, or
// one already detected, gives `otherwise`.
std::string NativeAppController::runningStatus(std::string otherwise) const {
    if (common::stringMember(settings_, "remote_language") == "auto" && !detectedRemoteLanguage_) {
        return kAwaitingLanguageStatus;
    }
    return otherwise;
}

// The error is set first because stop() never touches it, so the failure stays visible after the
// session ends.
QCoro::Task<> NativeAppController::stopAfterFailure(std::string description) {
    setError(std::move(description));
    auto stopped = stop();
    co_await std::move(stopped);
}

QCoro::Task<bool> NativeAppController::applyOrStop(std::string_view op) {
    const auto reply = sendCore(op);
    if (!reply) {
        auto stopped = stopAfterFailure(reply.error().description());
        co_await std::move(stopped);
        co_return false;
    }
    apply(*reply, false);
    co_return true;
}

QCoro::Task<> NativeAppController::abandonStart(std::uint64_t token) {
    // The stop that overtook this start has ended the account session already; the credentials obtained
    // since belong to it too. A newer start owns the account session it is opening.
    if (endAccountSession && !startedSince(token)) {
        auto ended = endAccountSession();
        co_await std::move(ended);
    }
}

QCoro::Task<> NativeAppController::start() {
    // Busy also covers a running stop, reconnect or clear, so none of them overlaps a start.
    if (busy_ || running_) {
        co_return;
    }
    setBusy(true);
    // Every stop increments generation_ too: a start holding token 5 that finds 6 after an await
    // knows a stop ran meanwhile.
    const std::uint64_t token = ++generation_;
    // Lets startedSince tell whether a later start now owns the transport and capture this one
    // opened.
    latestStart_ = token;
    forgetRemoteLanguage();
    setError(std::nullopt);
    setStatus(kConnectingStatus);

    auto issued = collaborators_.credentials();
    auto credentials = co_await std::move(issued);
    if (generation_ != token) {
        // Stopped while the credentials were coming: the video output must not start after the stop.
        auto abandoned = abandonStart(token);
        co_await std::move(abandoned);
        co_return;
    }
    if (!credentials) {
        auto stopped = stopAfterFailure(credentials.error().errorDescription());
        co_await std::move(stopped);
        co_return;
    }

    // The video is awaited before the core starts; its failure does not end the start, the session
    // goes on without video.
    if (!videoRunning_) {
        auto video = startVideo();
        co_await std::move(video);
    }
    if (generation_ != token) {
        auto abandoned = abandonStart(token);
        co_await std::move(abandoned);
        co_return;
    }
    if (!videoRunning_) {
        setError(videoStatus_);
    }

    auto begun = applyOrStop("start");
    if (!co_await std::move(begun)) {
        co_return;
    }
    // Running is set before the transport connects so a stop arriving during the connection sees a
    // session to end.
    setRunning(true);
    inbox_->follow(epoch_, true);

    auto transportStart = collaborators_.transport->start(settings_, std::move(*credentials));
    const auto connected = co_await std::move(transportStart);
    if (generation_ != token || !running_) {
        // A connection this start opened is closed only when no newer start has taken the
        // transport over.
        if (connected && !startedSince(token)) {
            auto stopped = collaborators_.transport->stop();
            co_await std::move(stopped);
        }
        co_return;
    }
    if (!connected) {
        auto stopped = stopAfterFailure(connected.error().description());
        co_await std::move(stopped);
        co_return;
    }

    auto ready = applyOrStop("ready");
    if (!co_await std::move(ready)) {
        co_return;
    }
    // The gate accepts audio only after the core has accepted "ready".
    gate_->setAccepted(true);

    // Defaults to "wechat" when the setting is missing; the activity monitor reads this value to
    // pick the application it watches.
    captureApp_ = common::stringMember(settings_, "remote_app").value_or("wechat");
    auto audioStart =
        collaborators_.media->startAudio(common::stringMember(settings_, "microphone_id"), captureApp_);
    const auto capturing = co_await std::move(audioStart);
    if (generation_ != token || !running_) {
        // The capture is stopped whatever its result, unless a newer start owns it.
        if (!startedSince(token)) {
            auto stopped = collaborators_.media->stopAudio();
            co_await std::move(stopped);
        }
        co_return;
    }
    if (!capturing) {
        auto stopped = stopAfterFailure(media::describe(capturing.error()));
        co_await std::move(stopped);
        co_return;
    }

    setStatus(runningStatus(kSendingStatus));
    // Settling before the monitor starts lets a reconnect queued during the start run first.
    settle();
    startActivityMonitor();
}

QCoro::Task<> NativeAppController::stop() {
    if (stopping_ || (!running_ && !busy_ && !videoRunning_ && !videoBusy_)) {
        co_return;
    }
    // stopping_ turns away nested stops; the generation bump makes any start, reconnect or clear
    // suspended at an await give up.
    stopping_ = true;
    cancelActivityMonitor();
    setBusy(true);
    ++generation_;
    gate_->setAccepted(false);

    (void)sendCore("stop");  // the core may already have ended; the stop goes on
    // Teardown order: capture, provider connections, account session, video.
    auto audioStopped = collaborators_.media->stopAudio();
    co_await std::move(audioStopped);
    auto transportStopped = collaborators_.transport->stop();
    co_await std::move(transportStopped);
    if (endAccountSession) {
        auto ended = endAccountSession();
        co_await std::move(ended);
    }
    if (videoRunning_ || videoBusy_) {
        auto videoStopped = stopVideo();
        co_await std::move(videoStopped);
    }

    // Events received before the teardown are processed while running_ is still true, before the
    // inbox stops following the session.
    flushEvents();
    inbox_->follow(epoch_, false);
    setRunning(false);
    forgetRemoteLanguage();
    collaborators_.speech->stop();
    if (deactivateOutputs) {
        deactivateOutputs();
    }
    // Failures of "stopped" and "clear" are ignored; the stop completes regardless.
    if (const auto stopped = sendCore("stopped")) {
        apply(*stopped, false);
    }
    // A new, empty epoch while the ended session's captions stay on screen.
    if (const auto cleared = sendCore("clear")) {
        apply(*cleared, true);
    }
    setStatus(kStoppedStatus);
    reconnectPending_ = false;  // the next start reads the settings afresh
    // Busy and stopping_ are released last, so a start cannot begin until the whole teardown has
    // finished.
    setBusy(false);
    stopping_ = false;
}

QCoro::Task<> NativeAppController::shutdown() {
    auto stopped = stop();
    co_await std::move(stopped);
    // stop() returns at once while another stop runs, so the video is checked again here.
    if (videoRunning_ || videoBusy_) {
        auto videoStopped = stopVideo();
        co_await std::move(videoStopped);
    }
}

bool NativeAppController::overtaken(std::uint64_t began) const {
    // A stop moves generation_ and clears running_; either change means the restart must not go
    // on.
    return generation_ != began || !running_;
}

QCoro::Task<bool> NativeAppController::stopTransportForRestart(std::uint64_t began) {
    gate_->setAccepted(false);
    auto stopped = collaborators_.transport->stop();
    co_await std::move(stopped);
    co_return !overtaken(began);
}

QCoro::Task<bool> NativeAppController::startTransportAgain(std::uint64_t began) {
    // The settings are copied before the credential wait, so the restart uses the values as of
    // this moment.
    nlohmann::json settings = settings_;
    reconnectPending_ = false;  // this copy carries every change so far
    auto issued = collaborators_.credentials();
    auto credentials = co_await std::move(issued);
    if (overtaken(began)) {
        co_return false;
    }
    if (!credentials) {
        auto stopped = stopAfterFailure(credentials.error().errorDescription());
        co_await std::move(stopped);
        co_return false;
    }
    auto transportStart = collaborators_.transport->start(std::move(settings), std::move(*credentials));
    const auto connected = co_await std::move(transportStart);
    if (overtaken(began)) {
        // A stop ran meanwhile: leave no billed provider connection open behind it.
        if (connected && !startedSince(began)) {
            auto stopped = collaborators_.transport->stop();
            co_await std::move(stopped);
        }
        co_return false;
    }
    if (!connected) {
        auto stopped = stopAfterFailure(connected.error().description());
        co_await std::move(stopped);
        co_return false;
    }
    gate_->setAccepted(true);
    co_return true;
}

void NativeAppController::settle() {
    setBusy(false);
    // exchange reads and clears the flag at once; a pending reconnect is dropped when the session
    // no longer runs.
    if (std::exchange(reconnectPending_, false) && running_) {
        scheduleReconnect();
    }
}

QCoro::Task<> NativeAppController::reconnect() {
    if (!running_) {
        co_return;
    }
    if (busy_) {
        // The provider may have been started with the old value: one reconnect once the busy operation
        // settles, however many settings changed meanwhile.
        reconnectPending_ = true;
        co_return;
    }
    setBusy(true);
    // Reconnect does not bump the generation; a stop during its waits does, and a later start
    // raises latestStart_ past `began`.
    const std::uint64_t began = generation_;
    auto transportStopped = stopTransportForRestart(began);
    if (!co_await std::move(transportStopped)) {
        co_return;
    }
    // Events from the closed connection are handled before the language is forgotten, so an old
    // notice cannot set it again.
    flushEvents();
    forgetRemoteLanguage();
    auto restarted = startTransportAgain(began);
    if (!co_await std::move(restarted)) {
        co_return;
    }
    setStatus(runningStatus(kReconnectedStatus));
    settle();
}

}  // namespace vexilo::session
