/// \file
/// A camera system for tests: scripted devices or failures, a sink queue whose capacity, refusal and failed
/// sends the test sets, and a record of every query, start, frame and stop.
#pragma once

#include <optional>

#include "app/media/camera/CameraSystem.h"

namespace vexilo::media {

class FakeCameraSystem final : public CameraSystem {
  public:
    /// What the fake's queues share with the test.
    struct QueueScript {
        std::size_t capacity = 3;
        std::size_t taken = 0;  // frames the camera took (acknowledged)
        std::optional<int> startError;
        std::optional<int> enqueueError;
        std::size_t starts = 0;
        std::size_t stops = 0;
        std::vector<std::uint64_t> presentationTimes;
    };

    Expected<std::vector<CameraDeviceDescription>, CameraOutputError> devices() override;
    Expected<std::unique_ptr<CameraSinkQueue>, int> openQueue(const std::string& stream) override;

    std::vector<CameraDeviceDescription> listed;
    std::optional<CameraOutputError> devicesError;
    std::optional<int> openError;
    QueueScript queue;
    int deviceQueries = 0;
    std::vector<std::string> openedStreams;
};

}  // namespace vexilo::media
