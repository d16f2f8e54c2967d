/// \file
/// The program's video output: OBSBackend with this machine's OBS, its failures as their descriptions.
#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>

#include "app/obs/OBSBackend.h"
#include "app/session/VideoOutput.h"

namespace vexilo::app {

class OBSVideoOutput final : public session::VideoOutput {
  public:
    void setOnStatus(StatusHandler handler) override;
    QCoro::Task<Expected<void, std::string>> prepare(std::optional<std::string> cameraID) override;
    void updateCaption(std::string sceneJSON) override;
    QCoro::Task<> stop() override;

  private:
    obs::OBSBackend backend_;
};

}  // namespace vexilo::app
