/// \file
/// Media capture on this machine: the physical microphone through the audio server, converted to 16 kHz mono
/// 16-bit "local" audio, the call application's own playback as "remote" audio, a camera as BGRA frames on
/// the queue "app.vexilo.camera", and the device lists of the settings window. One object lives as long as
/// the application; the owner awaits each start and stop before the next.
///
/// Starts that a stop can overtake carry a generation token: a start raises the counter and keeps the value,
/// a stop raises it again, and every step after a wait, and every delivery, drops its work when the counter
/// has moved.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "app/media/CameraSource.h"
#include "app/media/MediaDevice.h"
#include "app/media/NativeMediaCapturing.h"
#include "app/media/PCM16Blocks.h"
#include "app/media/RemoteAudioCapture.h"
#include "platform/audio/AudioServer.h"
#include "vexilo/platform/MediaPermissions.h"
#include "vexilo/platform/SerialQueue.h"

namespace vexilo::platform::audio {
class AudioConverter;
}

namespace vexilo::media {

class NativeMedia final : public NativeMediaCapturing {
  public:
    /// `procFolder` is where the running processes are listed (tests give a folder of their own).
    NativeMedia(platform::audio::AudioServer& server = platform::audio::AudioServer::system(),
                platform::MediaPermissions& permissions = platform::MediaPermissions::system(),
                CameraSource& cameraSource = CameraSource::system(),
                std::filesystem::path procFolder = "/proc");
    /// Stops the microphone, the call application's capture and the camera; frames still queued are dropped.
    ~NativeMedia() override;
    NativeMedia(const NativeMedia&) = delete;
    NativeMedia& operator=(const NativeMedia&) = delete;

    void setOnPCM(PCMCallback callback) override;
    void setOnFrame(FrameCallback callback) override;
    void setOnStatus(StatusCallback callback) override;

    QCoro::Task<Expected<void, CaptureError>> startAudio(std::optional<std::string> microphoneID,
                                                         std::string remoteApp) override;
    QCoro::Task<> stopAudio() override;
    QCoro::Task<Expected<void, CaptureError>> startVideo(std::optional<std::string> cameraID) override;
    QCoro::Task<> stopVideo() override;

    /// The physical microphones, asked afresh on each call.
    static std::vector<MediaDevice> microphones(
        platform::audio::AudioServer& server = platform::audio::AudioServer::system());
    /// The cameras among the capture nodes of `deviceFolder`, asked afresh on each call.
    static std::vector<MediaDevice> cameras(const std::filesystem::path& deviceFolder = "/dev");
    /// Whether cameras() lists a camera of this name: our own and OBS's virtual cameras are left out.
    static bool isListedCamera(std::string_view name);

  private:
    /// A start/stop counter and whether that capture is wanted.
    struct Generation {
        std::uint64_t counter = 0;
        bool active = false;
    };

    /// Marks the capture wanted and asks for `kind`: a refusal fails (the capture is idle again), a stop
    /// while the user was asked gives no token, else the start goes on with the token.
    QCoro::Task<Expected<std::optional<std::uint64_t>, CaptureError>> permittedStart(platform::MediaKind kind,
                                                                                     Generation& generation);
    /// Marks the capture unwanted and moves its counter past every running start.
    void end(Generation& generation);
    QCoro::Task<Expected<void, CaptureError>> startMicrophone(std::optional<std::string> id,
                                                              std::uint64_t token);
    /// The microphone's buffers, on the audio server's delivery thread: converted, and handed on in blocks.
    void deliverMicrophone(const platform::audio::AudioBuffer& buffer,
                           platform::audio::AudioConverter& converter, PCM16Blocks& blocks,
                           std::uint64_t token);
    bool audioIsCurrent(std::uint64_t token);
    /// The call application `app` ("whatsapp", else WeChat) as "remote" audio; every problem is a status
    /// text.
    QCoro::Task<> startRemote(std::string app, std::uint64_t token);
    /// Whether the application has a client or playback stream on the server, or a process of its binary.
    bool isRunning(const platform::OtherApplication& application,
                   const std::vector<platform::audio::AudioClient>& clients,
                   const std::vector<platform::audio::SinkInput>& sinkInputs) const;
    /// The capture's audio, on the audio server's delivery thread: passed on while it is the current capture
    /// of the current start.
    void deliverRemote(const RemoteAudioCapture& from, const QByteArray& audio, std::uint64_t token);
    void interruptRemote(const RemoteAudioCapture& from, const platform::audio::AudioServerError& error);
    void sendStatus(const std::string& text);

    /// Opens the camera on the camera queue and waits for the outcome.
    QCoro::Task<Expected<void, CaptureError>> startCamera(std::optional<std::string> id, std::uint64_t token);
    /// The camera queue's half of startCamera.
    Expected<void, CaptureError> openCamera(const std::optional<std::string>& id, std::uint64_t token);
    /// A frame of capture `session`, on the camera queue: delivered only while video is wanted and that
    /// capture is still the current one.
    void deliverFrame(std::uint64_t session, const PixelBuffer& frame);
    /// Ends the camera capture on the camera queue and waits for it.
    void releaseCamera();

    platform::audio::AudioServer& server_;
    platform::MediaPermissions& permissions_;
    CameraSource& cameraSource_;
    const std::filesystem::path procFolder_;

    // Guards the fields below up to microphone_; never held across a wait or a callback.
    std::mutex stateLock_;
    Generation audio_;
    Generation video_;
    PCMCallback onPCM_;
    FrameCallback onFrame_;
    StatusCallback onStatus_;

    /// The running microphone capture; written by startMicrophone and cleared by stopAudio only, on the
    /// owner's thread. Declared late so it ends before the lock and callbacks it uses.
    std::unique_ptr<platform::audio::RecordStream> microphone_;
    /// The call application's capture, from its start until the next stop (also after it failed or was
    /// interrupted); guarded by stateLock_. Declared late for the same reason.
    std::shared_ptr<RemoteAudioCapture> remote_;

    // The running camera capture and its number; touched only on cameraQueue_.
    std::unique_ptr<CameraCapture> cameraSession_;
    std::uint64_t cameraSessionNumber_ = 0;
    /// Camera set-up, teardown and frame delivery. Declared last, so it ends first and the work still
    /// queued finds every field above in place; queued work may therefore refer to this object directly.
    platform::SerialQueue cameraQueue_{"app.vexilo.camera"};
};

}  // namespace vexilo::media
