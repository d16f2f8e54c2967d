/// \file
/// The caption feed's worker: the newest scene laid out and written into the caption source, then placed
/// through its scene item, one update per 200 ms.
#include "app/obs/OBSCaptionFeed.h"

#include "app/obs/OBSBackend.h"
#include "app/obs/OBSCaptionLayout.h"
#include "app/obs/OBSRequests.h"

namespace vexilo::obs {
namespace {
// The pause after each update: one worker sends at most five updates a second, and scenes that
// arrive meanwhile only replace latest_.
constexpr auto kCaptionPacing = std::chrono::milliseconds(200);
}  // namespace

OBSCaptionFeed::OBSCaptionFeed(platform::Clock& clock, OBSSession& session,
                               std::function<void(const std::string&)> report)
    : clock_(clock), session_(session), report_(std::move(report)) {}

OBSCaptionFeed::~OBSCaptionFeed() {
    // Cancelling the worker here stops a coroutine still suspended in send() or in the pacing
    // sleep from touching this feed once it is destroyed.
    stop();
}

void OBSCaptionFeed::update(std::string sceneJSON) {
    // Compared with last_, the scene OBS last accepted; a scene equal to the one still pending
    // just overwrites it, and after start() clears last_ a repeat goes out again.
    if (last_ == sceneJSON) {
        return;
    }
    // Only the newest pending scene survives: if three scenes arrive during one pause, the third
    // alone is sent.
    latest_ = std::move(sceneJSON);
    schedule();
}

void OBSCaptionFeed::start() {
    live_ = true;
    last_.reset();
    schedule();
}

void OBSCaptionFeed::pause() {
    // A running worker finishes its send and sleep; then its loop sees live_ false and clears
    // worker_, and latest_ is kept for start() to send.
    live_ = false;
}

void OBSCaptionFeed::stop() {
    live_ = false;
    // worker_ is emptied at once so a later schedule() can start a fresh worker; the old coroutine
    // keeps the flag alive through its own shared_ptr.
    if (const auto worker = std::exchange(worker_, nullptr)) {
        worker->cancelled = true;
    }
    latest_.reset();
    last_.reset();
    item_.reset();
}

void OBSCaptionFeed::schedule() {
    if (!live_ || worker_ || !latest_) {
        return;
    }
    worker_ = std::make_shared<Worker>();
    // The task is not awaited: it runs to its first suspension and then goes on from the event
    // loop.
    run(this, clock_, worker_);
}

// A cancelled worker touches nothing of the feed: the feed may be gone.
QCoro::Task<> OBSCaptionFeed::run(OBSCaptionFeed* feed, platform::Clock& clock,
                                  std::shared_ptr<Worker> worker) {
    while (!worker->cancelled && feed->live_ && feed->latest_) {
        // Taking the scene empties latest_, so only a scene arriving during send or sleep keeps
        // the loop going.
        const std::string sceneJSON = *std::exchange(feed->latest_, std::nullopt);
        const auto sent = co_await feed->send(sceneJSON);
        if (worker->cancelled) {
            co_return;
        }
        if (sent) {
            // Only an accepted scene becomes last_; a failed scene is not retried unless update()
            // brings it again.
            feed->last_ = sceneJSON;
        } else {
            feed->report_("OBS 字幕更新失败：" + sent.error().description());
        }
        co_await clock.sleep(kCaptionPacing);
    }
    // A cancelled worker was replaced in worker_ by stop(), so resetting here could drop a newer
    // worker.
    if (!worker->cancelled) {
        feed->worker_.reset();
    }
}

QCoro::Task<Expected<void, OBSError>> OBSCaptionFeed::send(const std::string& sceneJSON) {
    const auto layout = captionLayout(sceneJSON);
    if (!layout) {
        co_return Unexpected(layout.error());
    }
    const Reply settings = co_await session_.request(
        "SetInputSettings",
        requests::mergeInputSettings(OBSBackend::source,
                                     textSettings(layout->text, layout->fontSize, layout->color)));
    if (!settings) {
        co_return Unexpected(settings.error());
    }
    // Without a scene item the text changes but stays where it was last placed.
    if (!item_) {
        co_return {};
    }
    const Reply placed = co_await session_.request(
        "SetSceneItemTransform",
        requests::sceneItemTransform(OBSBackend::scene, *item_,
                                     requests::captionTransform(layout->x, layout->y)));
    if (!placed) {
        co_return Unexpected(placed.error());
    }
    co_return {};
}

}  // namespace vexilo::obs
