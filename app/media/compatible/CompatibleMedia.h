/// \file
/// The media capture the session holds: every call goes to the wrapped native capture, except that a native
/// audio start refused the microphone falls back to the earlier product's capture helper, which the user may
/// already have allowed. The helper gets a private runtime folder; its audio is read from two named pipes and
/// its state from two status files, and reaches the session as "local" and "remote" chunks and status lines,
/// like native audio.
///
/// One object lives as long as the application. Starts, stops and their waits run on the owner's thread
/// (which runs the Qt event loop); onPCM and onStatus are always called on the queue
/// "app.vexilo.compatible-audio", in order, and onFrame on the native capture's thread. Starts that a stop
/// can overtake carry a generation token; every step after a wait and every delivery drops its work when the
/// counter has moved.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/media/NativeMediaCapturing.h"
#include "app/media/compatible/HelperLocation.h"
#include "app/media/compatible/HelperProcess.h"
#include "app/media/compatible/RepeatingTick.h"
#include "platform/audio/AudioServer.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/SerialQueue.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::media {

class CompatibleMedia final : public NativeMediaCapturing {
  public:
    /// Wraps `native`; the helper is the first of `helpers` that can be run (see HelperLocation.h),
    /// and runtime folders are made in the temporary folder (TMPDIR).
    CompatibleMedia(std::unique_ptr<NativeMediaCapturing> native,
                    std::vector<std::filesystem::path> helpers = helperCandidates(platform::homeDirectory(),
                                                                                  "/"),
                    platform::audio::AudioServer& server = platform::audio::AudioServer::system(),
                    platform::Clock& clock = platform::SystemClock::shared());
    /// Ends the native capture first, so none of its deliveries is still on the way, then any helper.
    ~CompatibleMedia() override;

    void setOnPCM(PCMCallback callback) override;
    void setOnFrame(FrameCallback callback) override;
    void setOnStatus(StatusCallback callback) override;

    QCoro::Task<Expected<void, CaptureError>> startAudio(std::optional<std::string> microphoneID,
                                                         std::string remoteApp) override;
    QCoro::Task<> stopAudio() override;
    QCoro::Task<Expected<void, CaptureError>> startVideo(std::optional<std::string> cameraID) override;
    QCoro::Task<> stopVideo() override;

    /// The queue onPCM and onStatus are called on; its barrier() waits for the deliveries queued so far.
    platform::SerialQueue& deliveryQueue() { return queue_; }

  private:
    /// The preconditions of a compatible start: the helper and the default input's physical microphone.
    struct LegacyPlan {
        std::filesystem::path helper;
        std::string microphoneName;
    };

    /// What a stop takes out of the current run to end it.
    struct EndedRun {
        std::optional<std::filesystem::path> runtime;
        std::unique_ptr<HelperProcess> helper;
    };

    /// Moves the counter past every start and takes the current run apart: no flag set, no poller, pipes
    /// closed; its folder and helper are handed back.
    EndedRun endCurrent();
    QCoro::Task<Expected<void, CaptureError>> startLegacy(std::optional<std::string> microphoneID,
                                                          std::string remoteApp, std::uint64_t token);
    Expected<LegacyPlan, CaptureError> planLegacy(const std::optional<std::string>& microphoneID);
    /// Makes the runtime folder and its pipes and installs them as the current run; nothing when a stop came
    /// first (everything made is removed again).
    Expected<std::optional<std::filesystem::path>, CaptureError> installRun(std::uint64_t token);
    /// Hands the launched helper to the current run and starts its poller; false (the helper untouched) when
    /// the run is no longer current.
    bool adoptHelper(std::unique_ptr<HelperProcess>& helper, const std::filesystem::path& folder,
                     std::uint64_t token);
    /// Waits until the helper reports the microphone connected, the start fails, or a stop ends the wait.
    QCoro::Task<Expected<void, CaptureError>> awaitMicrophone(std::filesystem::path folder, std::string name,
                                                              std::uint64_t token);
    /// A failure after the run was installed: the run is stopped first if it is still this start's own.
    QCoro::Task<Expected<void, CaptureError>> failLegacy(CaptureError error, std::filesystem::path folder,
                                                         std::uint64_t token);
    /// Asks the helper to stop, waits for it, and ends it by signal if it does not; then removes the folder.
    QCoro::Task<> endHelper(std::filesystem::path folder, std::unique_ptr<HelperProcess> helper);

    void emitStatus(std::string text, std::uint64_t token, bool nativeOnly);
    void forwardNativePCM(const QByteArray& audio, const std::string& speaker);
    /// One poller tick, on the queue.
    void poll(std::uint64_t token, const std::filesystem::path& folder);
    void readPipe(const std::string& name, int descriptor,
                  std::vector<std::pair<QByteArray, std::string>>& chunks);

    bool nativeIsCurrent(std::uint64_t token);
    bool runIsCurrent(std::uint64_t token);

    std::unique_ptr<NativeMediaCapturing> native_;
    const std::vector<std::filesystem::path> helperCandidates_;
    platform::audio::AudioServer& server_;
    platform::Clock& clock_;

    // Guards every field below up to queue_; never held across a callback, an await or a sleep.
    std::mutex lock_;
    PCMCallback onPCM_;
    FrameCallback onFrame_;
    StatusCallback onStatus_;
    std::uint64_t generation_ = 0;
    bool nativeActive_ = false;
    bool active_ = false;
    std::unique_ptr<RepeatingTick> timer_;
    /// The open pipes by name, "local" then "remote".
    std::vector<std::pair<std::string, platform::UniqueDescriptor>> descriptors_;
    std::optional<std::filesystem::path> runtime_;
    std::unique_ptr<HelperProcess> helper_;
    std::map<std::string, std::string> pendingStatus_;
    /// A byte left over per pipe, so every chunk holds whole 16-bit samples.
    std::map<std::string, std::string> remainder_;

    /// Declared last: destroyed first, it runs what is still queued while every field above is alive.
    platform::SerialQueue queue_{"app.vexilo.compatible-audio"};
};

}  // namespace vexilo::media
