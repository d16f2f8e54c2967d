/// \file
/// Construction of the OBS controller, its status reports and the caption updates it hands to its feed;
/// the operations live in OBSBackendPrepare.cpp and OBSBackendStop.cpp.
#include "app/obs/OBSBackend.h"

#include "app/obs/LinuxOBSProcesses.h"

namespace vexilo::obs {

OBSBackend::OBSBackend() : OBSBackend(Services{}) {}

OBSBackend::OBSBackend(Services services)
    : ownedProcesses_(services.processes == nullptr ? std::make_unique<LinuxOBSProcesses>() : nullptr),
      clock_(services.clock == nullptr ? platform::SystemClock::shared() : *services.clock),
      processes_(services.processes == nullptr ? *ownedProcesses_ : *services.processes),
      obsConfig_(std::move(services.obsConfig)),
      modules_(std::move(services.modules)),
      connectionAttempts_(services.connectionAttempts),
      connectionDeadline_(services.connectionDeadline),
      session_(clock_),
      captions_(clock_, session_, [this](const std::string& status) { report(status); }) {
    session_.onConnectionLost = [this] {
        prepared_ = false;
        captions_.pause();
        report("OBS 连接已断开，请停止视频后重试");
    };
}

OBSBackend::~OBSBackend() = default;

void OBSBackend::updateCaption(std::string sceneJSON) {
    captions_.update(std::move(sceneJSON));
}

void OBSBackend::report(const std::string& status) {
    if (onStatus) {
        onStatus(status);
    }
}

}  // namespace vexilo::obs
