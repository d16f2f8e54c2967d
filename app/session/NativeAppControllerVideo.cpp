// The video output: the external output (and our own camera when the output does not capture it) on and
// off. A failure only changes the video status; the translation goes on.
#include "app/session/NativeAppController.h"
#include "app/session/SessionEventRules.h"
#include "common/Json.h"

namespace vexilo::session {

namespace {

// endVideoStart compares error_ with the starting text to decide whether it may overwrite the
// error.
constexpr const char* kVideoStartingStatus = "正在启动视频输出…";
constexpr const char* kVideoRunningStatus = "视频输出中";
constexpr const char* kVideoStoppedStatus = "视频输出已停止";

}  // namespace

void NativeAppController::setOnCompositedFrame(NativeCaptureGate::FrameSink sink) {
    gate_->setFrameSink(std::move(sink));
}

NativeCaptureGate::FrameSink NativeAppController::onCompositedFrame() const {
    return gate_->frameSink();
}

// A call is ignored while video is running or busy. Each start takes a new token, and after every
// await it returns if videoGeneration_ has moved. For example, a start holds token 3; stopVideo
// during prepare makes it 4, and the check below returns without touching any state.
QCoro::Task<> NativeAppController::startVideo() {
    if (videoRunning_ || videoBusy_) {
        co_return;
    }
    publish(videoBusy_, true, &NativeAppController::videoBusyChanged);
    setVideoStatus(kVideoStartingStatus);
    const std::uint64_t token = ++videoGeneration_;

    // The external output is prepared only when its hook is set.
    if (prepareVideoOutput) {
        auto preparing = prepareVideoOutput();
        const auto prepared = co_await std::move(preparing);
        if (!prepared) {
            auto failed = failVideoStart(token, prepared.error());
            co_await std::move(failed);
            co_return;
        }
    }
    if (videoGeneration_ != token) {
        co_return;
    }
    // The own camera starts only when the output does not capture the camera itself.
    if (!videoCaptureByOutput) {
        auto cameraStart = collaborators_.media->startVideo(common::stringMember(settings_, "camera_id"));
        const auto camera = co_await std::move(cameraStart);
        if (!camera) {
            auto failed = failVideoStart(token, media::describe(camera.error()));
            co_await std::move(failed);
            co_return;
        }
        if (videoGeneration_ != token) {
            co_return;
        }
    }
    // The gate opens only after both halves run, so passFrame forwards no frame earlier.
    publish(videoRunning_, true, &NativeAppController::videoRunningChanged);
    setVideoStatus(kVideoRunningStatus);
    gate_->setVideoAccepted(true);
    endVideoStart(std::nullopt);
}

// Clears busy, then sets or clears the error only while error_ still holds the starting text, so
// an unrelated error stays.
void NativeAppController::endVideoStart(std::optional<std::string> outcome) {
    publish(videoBusy_, false, &NativeAppController::videoBusyChanged);
    if (error_ == kVideoStartingStatus) {
        setError(std::move(outcome));
    }
}

// Does nothing once the start is superseded. It checks the token again after the awaited stops,
// since a newer start or stop may have come meanwhile. The description becomes part of the status,
// which is also the outcome given to endVideoStart.
QCoro::Task<> NativeAppController::failVideoStart(std::uint64_t token, std::string description) {
    if (videoGeneration_ != token) {
        co_return;
    }
    gate_->setVideoAccepted(false);
    // Both halves are told to stop, so nothing half-started stays on.
    auto cameraStopped = collaborators_.media->stopVideo();
    co_await std::move(cameraStopped);
    if (deactivateVideoOutput) {
        auto outputStopped = deactivateVideoOutput();
        co_await std::move(outputStopped);
    }
    if (videoGeneration_ != token) {
        co_return;
    }
    publish(videoRunning_, false, &NativeAppController::videoRunningChanged);
    setVideoStatus("视频未启动：" + description + " 语音同译仍可运行。");
    endVideoStart(videoStatus_);
}

// Runs unconditionally, even with nothing running. The gate closes before the stops are awaited,
// so no frame passes during them.
QCoro::Task<> NativeAppController::stopVideo() {
    gate_->setVideoAccepted(false);
    ++videoGeneration_;  // a start still waiting finds itself superseded
    auto cameraStopped = collaborators_.media->stopVideo();
    co_await std::move(cameraStopped);
    if (deactivateVideoOutput) {
        auto outputStopped = deactivateVideoOutput();
        co_await std::move(outputStopped);
    }
    publish(videoRunning_, false, &NativeAppController::videoRunningChanged);
    setVideoStatus(kVideoStoppedStatus);
    endVideoStart(std::nullopt);
}

}  // namespace vexilo::session
