/*
 * Adapts the backend to the session's video output interface by forwarding status handlers,
 * captions and stop unchanged, and by reducing preparation failures to their text descriptions.
 */
#include "app/OBSVideoOutput.h"

namespace vexilo::app {

void OBSVideoOutput::setOnStatus(StatusHandler handler) {
    backend_.onStatus = std::move(handler);
}

QCoro::Task<Expected<void, std::string>> OBSVideoOutput::prepare(std::optional<std::string> cameraID) {
    auto preparing = backend_.prepare(std::move(cameraID));
    const auto prepared = co_await std::move(preparing);
    if (!prepared) {
        // Only the error's description crosses the interface, so callers get plain text.
        co_return Unexpected(prepared.error().description());
    }
    co_return Expected<void, std::string>{};
}

void OBSVideoOutput::updateCaption(std::string sceneJSON) {
    backend_.updateCaption(std::move(sceneJSON));
}

QCoro::Task<> OBSVideoOutput::stop() {
    return backend_.stop();
}

}  // namespace vexilo::app
