/// \file
/// Records one spoken message from the system's default microphone into a 16 kHz mono 16-bit WAV file,
/// with pause and resume, the running duration, a live level, a limit of 180 seconds and checks that refuse
/// recordings too short or silent. With the microphone permitted it records through the audio server (the
/// native road); otherwise through the earlier product's microphone helper (the legacy road). Each
/// recording gets its own scratch folder. Used on the main thread; every timer runs on the Clock.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "app/whatsapp/voice/VoiceFlowParts.h"
#include "platform/audio/AudioServer.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/MediaPermissions.h"

namespace vexilo::media {
class HelperProcess;
class RepeatingTick;
}  // namespace vexilo::media

namespace vexilo::whatsapp {

class LegacyVoiceCapture;
class NativeMicrophoneCapture;

class OverlayVoiceRecorder final : public VoiceFlowRecorder {
  public:
    /// The defaults are this system's. The helper is looked for where programs are installed
    /// (media::helperCandidates of the home folder); the scratch folders are below
    /// voiceRecordingsDirectory(), both as they are at each start.
    explicit OverlayVoiceRecorder(
        platform::audio::AudioServer& server = platform::audio::AudioServer::system(),
        platform::MediaPermissions& permissions = platform::MediaPermissions::system(),
        platform::Clock& clock = platform::SystemClock::shared());
    /// Stops capture and the helper as cancel() does, but keeps the files.
    ~OverlayVoiceRecorder() override;
    OverlayVoiceRecorder(const OverlayVoiceRecorder&) = delete;
    OverlayVoiceRecorder& operator=(const OverlayVoiceRecorder&) = delete;

    /// Begins a new recording, discarding one still running (a finished recording's file stays).
    /// `completion` is called at most once, on this thread, when recording has
    /// begun or has failed (possibly before start returns); never when a later start or cancel() came first.
    void start(Completion completion) override;
    /// No effect when already paused.
    void pause();
    /// No effect when not paused; a stream that ended meanwhile fails with "无法恢复麦克风录音。" and the
    /// recording stays paused.
    Expected<void, OverlayFailure> resume();
    /// Ends the recording: the finished WAV file, or why there is none. Capture has stopped afterwards.
    Expected<std::filesystem::path, OverlayFailure> finish() override;
    /// Stops everything, discards the recording and removes its folder a second later.
    void cancel() override;

    /// Recorded seconds, pauses excluded.
    double elapsed() const override;
    /// The input level for display (1.0 full scale), 0 while paused.
    double level() override;

  private:
    using Duration = std::chrono::steady_clock::duration;

    QCoro::Task<> begin(std::int64_t generation, Completion completion);
    QCoro::Task<> startNative(std::int64_t generation, Completion completion);
    void startLegacy(Completion completion);
    void pollNative();
    void pollLegacy();
    void startPoller(void (OverlayVoiceRecorder::*poll)());
    void stopCapture();
    void stopHelper();
    void fail(const Completion& completion, const std::string& message);
    double maximumLevel() const;

    platform::audio::AudioServer& server_;
    platform::MediaPermissions& permissions_;
    platform::Clock& clock_;

    std::unique_ptr<NativeMicrophoneCapture> native_;
    std::unique_ptr<LegacyVoiceCapture> legacy_;
    std::unique_ptr<media::RepeatingTick> poller_;
    std::optional<std::filesystem::path> runtime_;
    std::optional<std::filesystem::path> file_;
    std::optional<Duration> started_;
    std::optional<Duration> pausedAt_;
    Duration pausedTime_{};
    std::int64_t generation_ = 0;
    Completion waiting_;
    std::optional<Duration> waitingSince_;
    /// Lets the start's coroutine see that the recorder went away while it waited.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vexilo::whatsapp
