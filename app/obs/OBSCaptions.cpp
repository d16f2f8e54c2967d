/// \file
/// Keeping OBS's caption source current: one worker per preparation sends the newest scene, at most one
/// update every 200 ms; scenes arriving meanwhile replace each other and a repeat of the last is dropped.
#include "app/obs/OBSBackend.h"
#include "app/obs/OBSRequests.h"

namespace vexilo::obs {
namespace {
// The pause after each caption update, so one worker sends at most five a second.
constexpr auto kCaptionPacing = std::chrono::milliseconds(200);
}  // namespace

void OBSBackend::updateCaption(std::string sceneJSON) {
    if (lastCaption_ == sceneJSON) {
        return;
    }
    latestCaption_ = std::move(sceneJSON);
    scheduleCaption();
}

void OBSBackend::scheduleCaption() {
    // Captions go out only while prepared and only through one worker at a time; a running worker
    // picks up latestCaption_ on its next pass.
    if (!prepared_ || captionWorker_ || !latestCaption_) {
        return;
    }
    captionWorker_ = std::make_shared<CaptionWorker>();
    // operation_ is passed so the worker can tell when a newer preparation or a stop has replaced
    // the operation it serves.
    runCaptionWorker(this, clock_, operation_, captionWorker_);
}

QCoro::Task<> OBSBackend::runCaptionWorker(QPointer<OBSBackend> backend, platform::Clock& clock,
                                           std::uint64_t operation, std::shared_ptr<CaptionWorker> worker) {
    while (backend && !worker->cancelled && backend->isCurrent(operation) && backend->prepared_ &&
           backend->latestCaption_) {
        const std::string sceneJSON = *std::exchange(backend->latestCaption_, std::nullopt);
        const auto sent = co_await backend->sendCaption(sceneJSON);
        // The QPointer is null once the backend has been destroyed during the send, and nothing of
        // it may be touched then.
        if (!backend) {
            co_return;
        }
        if (sent) {
            backend->lastCaption_ = sceneJSON;
        } else if (backend->isCurrent(operation) && !worker->cancelled) {
            backend->report("OBS 字幕更新失败：" + sent.error().description());
        }
        co_await clock.sleep(kCaptionPacing);
    }
    // A worker of an older operation leaves captionWorker_ alone, since it may hold the worker of
    // the newer one.
    if (backend && backend->isCurrent(operation)) {
        backend->captionWorker_.reset();
    }
}

QCoro::Task<Expected<void, OBSError>> OBSBackend::sendCaption(const std::string& sceneJSON) {
    const auto layout = captionLayout(sceneJSON);
    if (!layout) {
        co_return Unexpected(layout.error());
    }
    const Reply settings = co_await session_.request(
        "SetInputSettings",
        requests::mergeInputSettings(source, textSettings(layout->text, layout->fontSize, layout->color)));
    if (!settings) {
        co_return Unexpected(settings.error());
    }
    // Without a scene item only the text and font are set, not the position.
    if (!captionItem_) {
        co_return {};
    }
    const Reply placed = co_await session_.request(
        "SetSceneItemTransform",
        requests::sceneItemTransform(scene, *captionItem_, requests::captionTransform(layout->x, layout->y)));
    if (!placed) {
        co_return Unexpected(placed.error());
    }
    co_return {};
}

}  // namespace vexilo::obs
