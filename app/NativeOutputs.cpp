/*
 * Holds one controller's call audio output and builds the video output through the injected
 * factory on first use. Starting video routes the output's status texts back through a weak
 * reference, awaits the camera preparation, and then replays the last caption scene.
 */
#include "app/NativeOutputs.h"

namespace vexilo::app {

NativeOutputs::NativeOutputs(std::unique_ptr<media::CallAudioOutput> audio,
                             VideoOutputFactory makeVideoOutput)
    : audio_(std::move(audio)), makeVideoOutput_(std::move(makeVideoOutput)) {}

session::VideoOutput& NativeOutputs::obs() {
    if (!obs_) {
        obs_ = makeVideoOutput_();
    }
    return *obs_;
}

QCoro::Task<Expected<void, std::string>> NativeOutputs::startVideo(std::optional<std::string> cameraID) {
    session::VideoOutput& output = obs();
    // The weak capture means a status that arrives after the holder is destroyed is dropped, as is
    // one that arrives while onCameraStatus is unset.
    output.setOnStatus([weak = weak_from_this()](const std::string& text) {
        const auto outputs = weak.lock();
        if (outputs && outputs->onCameraStatus) {
            outputs->onCameraStatus(text);
        }
    });
    auto preparing = output.prepare(std::move(cameraID));
    auto prepared = co_await std::move(preparing);
    if (!prepared) {
        co_return prepared;
    }
    output.updateCaption(latestScene);
    co_return prepared;
}

}  // namespace vexilo::app
