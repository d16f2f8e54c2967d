/// \file
/// What the session's outputs use of the external video output (OBS): prepare it for a camera, feed it the
/// caption scene, stop it, and hear its progress. OBSBackend behind it in the program; tests record.
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vexilo/platform/Expected.h"

namespace vexilo::session {

class VideoOutput {
  public:
    using StatusHandler = std::function<void(const std::string&)>;

    virtual ~VideoOutput() = default;
    virtual void setOnStatus(StatusHandler handler) = 0;
    /// Runs the output with `cameraID`; fails with a description.
    virtual QCoro::Task<Expected<void, std::string>> prepare(std::optional<std::string> cameraID) = 0;
    /// Returns at once; identical scenes are dropped by the output.
    virtual void updateCaption(std::string sceneJSON) = 0;
    /// Never fails.
    virtual QCoro::Task<> stop() = 0;
};

}  // namespace vexilo::session
