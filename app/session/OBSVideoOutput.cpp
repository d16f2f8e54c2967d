// The program's video output: OBSBackend with this machine's OBS, its failures as their descriptions.
#include "app/obs/OBSBackend.h"
#include "app/session/VideoOutput.h"

namespace vexilo::session {
namespace {

// Adapts the backend to VideoOutput: the status handler becomes the backend's onStatus, and
// failures become their description strings.
class OBSVideoOutput final : public VideoOutput {
  public:
    void setOnStatus(StatusHandler handler) override { backend_.onStatus = std::move(handler); }

    // A backend failure becomes only its description; success is an empty Expected.
    QCoro::Task<Expected<void, std::string>> prepare(std::optional<std::string> cameraID) override {
        auto preparing = backend_.prepare(std::move(cameraID));
        const auto prepared = co_await std::move(preparing);
        if (!prepared) {
            co_return Unexpected(prepared.error().description());
        }
        co_return Expected<void, std::string>{};
    }

    void updateCaption(std::string sceneJSON) override { backend_.updateCaption(std::move(sceneJSON)); }

    // Returns the backend's stop task itself, so awaiting it awaits the backend.
    QCoro::Task<> stop() override { return backend_.stop(); }

  private:
    obs::OBSBackend backend_;
};

}  // namespace

// Each call makes a separate output with a backend of its own.
std::unique_ptr<VideoOutput> VideoOutput::obs() {
    return std::make_unique<OBSVideoOutput>();
}

}  // namespace vexilo::session
