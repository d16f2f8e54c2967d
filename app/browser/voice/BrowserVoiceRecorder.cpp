/*
 * Adapts the overlay's voice recorder to the browser recording interface. Each call is forwarded
 * to the owned recorder, and the recorder's limit and failure hooks are routed to this object's
 * public hooks. Those hooks are read each time they fire, so they may be set after construction.
 */
#include "app/browser/voice/BrowserVoiceRecorder.h"

namespace vexilo::browser {
namespace {

class OverlayRecording final : public BrowserVoiceRecorder {
  public:
    OverlayRecording() {
        // The lambdas capture this and are stored in recorder_, a member, so they cannot outlive
        // the object they point to.
        recorder_.onLimit = [this] {
            if (onLimit) {
                onLimit();
            }
        };
        recorder_.onFailure = [this](const std::string& message) {
            if (onFailure) {
                onFailure(message);
            }
        };
    }

    void start(Completion completion) override { recorder_.start(std::move(completion)); }
    void pause() override { recorder_.pause(); }
    Expected<void, whatsapp::OverlayFailure> resume() override { return recorder_.resume(); }
    Expected<std::filesystem::path, whatsapp::OverlayFailure> finish() override { return recorder_.finish(); }
    void cancel() override { recorder_.cancel(); }
    double elapsed() const override { return recorder_.elapsed(); }
    double level() override { return recorder_.level(); }

  private:
    whatsapp::OverlayVoiceRecorder recorder_;
};

}  // namespace

std::unique_ptr<BrowserVoiceRecorder> BrowserVoiceRecorder::overlay() {
    return std::make_unique<OverlayRecording>();
}

}  // namespace vexilo::browser
