/// \file
/// A video output that writes what the session's outputs ask of it into a record the test keeps; its
/// preparation succeeds or fails with the record's scripted description.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session/VideoOutput.h"

namespace vexilo::session::testing {

struct VideoOutputRecord {
    int made = 0;
    std::vector<std::string> calls;
    std::vector<std::string> captions;
    std::optional<std::string> failure;
    VideoOutput::StatusHandler onStatus;
};

class RecordingVideoOutput final : public VideoOutput {
  public:
    explicit RecordingVideoOutput(std::shared_ptr<VideoOutputRecord> record) : record_(std::move(record)) {
        ++record_->made;
    }

    void setOnStatus(StatusHandler handler) override { record_->onStatus = std::move(handler); }
    QCoro::Task<Expected<void, std::string>> prepare(std::optional<std::string> cameraID) override {
        record_->calls.push_back("prepare " + cameraID.value_or("(default)"));
        if (record_->failure) {
            co_return Unexpected(*record_->failure);
        }
        co_return Expected<void, std::string>{};
    }
    void updateCaption(std::string sceneJSON) override { record_->captions.push_back(std::move(sceneJSON)); }
    QCoro::Task<> stop() override {
        record_->calls.push_back("stop");
        co_return;
    }

    /// The factory's video output function over `record`.
    static std::function<std::unique_ptr<VideoOutput>()> factory(std::shared_ptr<VideoOutputRecord> record) {
        return [record] { return std::make_unique<RecordingVideoOutput>(record); };
    }

  private:
    std::shared_ptr<VideoOutputRecord> record_;
};

}  // namespace vexilo::session::testing
