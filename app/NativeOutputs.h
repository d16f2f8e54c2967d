/// \file
/// The session's outputs, one holder per controller: the call audio output and the external video output
/// (made on first use and kept), with the last caption scene and where camera status texts go.
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/media/outputs/CallAudioOutput.h"
#include "app/session/VideoOutput.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::app {

/// Main thread. Made as a std::shared_ptr: the video output's status reports hold the holder weakly.
class NativeOutputs : public std::enable_shared_from_this<NativeOutputs> {
  public:
    using VideoOutputFactory = std::function<std::unique_ptr<session::VideoOutput>()>;

    NativeOutputs(std::unique_ptr<media::CallAudioOutput> audio, VideoOutputFactory makeVideoOutput);

    media::CallAudioOutput& audio() { return *audio_; }
    /// The video output, made on the first call.
    session::VideoOutput& obs();
    bool obsMade() const { return obs_ != nullptr; }

    /// The JSON text of the last caption scene.
    std::string latestScene = "{}";
    std::function<void(const std::string&)> onCameraStatus;

    /// Prepares the video output for the camera and shows the current captions on it at once; a failed
    /// preparation passes its description on and sends no caption.
    QCoro::Task<Expected<void, std::string>> startVideo(std::optional<std::string> cameraID);

  private:
    std::unique_ptr<media::CallAudioOutput> audio_;
    VideoOutputFactory makeVideoOutput_;
    std::unique_ptr<session::VideoOutput> obs_;
};

}  // namespace vexilo::app
