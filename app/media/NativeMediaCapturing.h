/// \file
/// Media capture as the session controller sees it: converted audio per speaker, camera frames and status
/// texts through callbacks, and starts and stops of audio and video.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <string>

#include "app/media/NativeMediaError.h"
#include "frames/PixelBuffer.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::media {

class NativeMediaCapturing {
  public:
    /// 16 kHz mono signed 16-bit little-endian audio and its speaker, "local" (microphone) or "remote" (the
    /// call application); called on a capture thread.
    using PCMCallback = std::function<void(const QByteArray& audio, const std::string& speaker)>;
    /// One camera frame, 32-bit BGRA; called on the camera queue "app.vexilo.camera".
    using FrameCallback = std::function<void(const PixelBuffer& frame)>;
    using StatusCallback = std::function<void(const std::string& text)>;

    virtual ~NativeMediaCapturing() = default;

    virtual void setOnPCM(PCMCallback callback) = 0;
    virtual void setOnFrame(FrameCallback callback) = 0;
    virtual void setOnStatus(StatusCallback callback) = 0;

    /// Starts the microphone `microphoneID` (nothing or empty: the default input if it is a physical
    /// microphone, else the first one) and the call application `remoteApp` ("none", "whatsapp", else
    /// WeChat).
    virtual QCoro::Task<Expected<void, CaptureError>> startAudio(std::optional<std::string> microphoneID,
                                                                 std::string remoteApp) = 0;
    /// Once it returns, no audio of the stopped capture is delivered.
    virtual QCoro::Task<> stopAudio() = 0;
    virtual QCoro::Task<Expected<void, CaptureError>> startVideo(std::optional<std::string> cameraID) = 0;
    virtual QCoro::Task<> stopVideo() = 0;
};

}  // namespace vexilo::media
