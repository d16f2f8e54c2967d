/// \file
/// Stopping: cancels a running preparation, empties the caption, stops the virtual camera the controller
/// started, removes its camera input, puts back OBS's video settings, collection and program scene, closes
/// the connection, then quits an OBS it launched and left idle, or shows OBS again if it was visible.
#include "app/obs/OBSBackend.h"
#include "app/obs/OBSOutputWaits.h"
#include "app/obs/OBSRequests.h"
#include "common/Json.h"

namespace vexilo::obs {

using common::booleanMember;
using common::stringMember;
namespace {
Json emptyText() {
    return {{"text", ""}};
}
}  // namespace

QCoro::Task<bool> OBSBackend::outputsIdle() {
    const Reply recording = co_await session_.request("GetRecordStatus");
    const Reply streaming = co_await session_.request("GetStreamStatus");
    const Reply replay = co_await session_.request("GetReplayBufferStatus");
    const bool replayIdle =
        replayBufferIsIdle(replay ? std::optional<Json>(*replay) : std::nullopt,
                           replay ? std::nullopt : std::optional<OBSError>(replay.error()));
    co_return replayIdle&& recording&& booleanMember(*recording, "outputActive") == false &&
        streaming&& booleanMember(*streaming, "outputActive") == false;
}

QCoro::Task<> OBSBackend::stop() {
    const std::uint64_t operation = ++operation_;
    preparing_ = false;
    prepared_ = false;
    captions_.stop();

    bool idle = false;
    if (session_.connected()) {
        const Reply collections = co_await session_.request("GetSceneCollectionList");
        if (collections && stringMember(*collections, "currentSceneCollectionName") == collection) {
            if (launchedOBS_ && !initialVirtualCameraActive_) {
                idle = co_await outputsIdle();
            }
            const Reply cleared = co_await session_.request(
                "SetInputSettings", requests::mergeInputSettings(source, emptyText()));
            if (startedVirtualCamera_) {
                const Reply stoppedCamera = co_await session_.request("StopVirtualCam");
            }
            const Reply removed = co_await session_.request("RemoveInput", requests::inputName(cameraSource));
            if (previousVideoSettings_) {
                const Reply restoredVideo =
                    co_await session_.request("SetVideoSettings", *previousVideoSettings_);
            }
            if (ownsCollection_ && previousCollection_ && *previousCollection_ != collection) {
                const Reply restoredCollection = co_await session_.request(
                    "SetCurrentSceneCollection", requests::sceneCollection(*previousCollection_));
                if (previousScene_) {
                    const Reply restoredScene = co_await session_.request(
                        "SetCurrentProgramScene", requests::sceneName(*previousScene_));
                }
            }
        }
    }
    if (!isCurrent(operation)) {
        co_return;
    }
    // An OBS launched here that holds nothing of ours would otherwise stay hidden and forgotten.
    const bool launchedAndUnused = launchedOBS_ && !ownsCollection_;
    startedVirtualCamera_ = false;
    ownsCollection_ = false;
    previousCollection_.reset();
    previousScene_.reset();
    previousVideoSettings_.reset();
    session_.disconnect();
    if (application_) {
        const bool quit = (idle || launchedAndUnused) && processes_.terminate(application_->pid);
        if (!quit && !previouslyHidden_) {
            processes_.unhide(application_->pid);
        }
    }
    application_.reset();
    launchedOBS_ = false;
    initialVirtualCameraActive_ = true;
    report("OBS 视频输出已停止");
}

}  // namespace vexilo::obs
