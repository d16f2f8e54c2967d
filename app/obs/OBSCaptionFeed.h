/// \file
/// Keeps OBS's caption source current while the video output is ready: one worker sends the newest scene,
/// at most one update every 200 ms; scenes arriving meanwhile replace each other and a repeat of the last
/// is dropped. Main thread only; the OBS controller owns it and its session carries the updates.
#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/obs/OBSError.h"
#include "app/obs/OBSSession.h"
#include "vexilo/platform/Clock.h"

namespace vexilo::obs {

class OBSCaptionFeed {
  public:
    /// `clock` and `session` outlive the feed; `report` receives the failure of an update.
    OBSCaptionFeed(platform::Clock& clock, OBSSession& session,
                   std::function<void(const std::string&)> report);
    ~OBSCaptionFeed();
    OBSCaptionFeed(const OBSCaptionFeed&) = delete;
    OBSCaptionFeed& operator=(const OBSCaptionFeed&) = delete;

    /// Takes the newest scene (JSON); one identical to the scene sent last is dropped.
    void update(std::string sceneJSON);
    /// The scene item of the caption source, through which updates are placed; without one only the text
    /// is set.
    void setItem(std::optional<std::int64_t> item) { item_ = item; }
    const std::optional<std::int64_t>& item() const { return item_; }
    /// The output is ready: the newest scene goes out now, whatever was sent before.
    void start();
    /// The connection is gone: no further update begins; the one under way still reports its failure.
    void pause();
    /// Ends the worker at once and forgets the scenes and the item.
    void stop();
    /// Whether a worker runs (sending, or waiting out the pacing).
    bool working() const { return worker_ != nullptr; }

  private:
    struct Worker {
        bool cancelled = false;
    };

    void schedule();
    QCoro::Task<Expected<void, OBSError>> send(const std::string& sceneJSON);
    static QCoro::Task<> run(OBSCaptionFeed* feed, platform::Clock& clock, std::shared_ptr<Worker> worker);

    platform::Clock& clock_;
    OBSSession& session_;
    std::function<void(const std::string&)> report_;
    std::optional<std::int64_t> item_;
    std::optional<std::string> latest_;
    std::optional<std::string> last_;
    bool live_ = false;
    std::shared_ptr<Worker> worker_;
};

}  // namespace vexilo::obs
