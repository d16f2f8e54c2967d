/// \file
/// The voice recorder's native road: the default input, whatever its kind, recorded through the audio
/// server, converted to 16 kHz mono 16-bit and appended to the recording file on a writer thread of its own,
/// up to the recording limit; at the end the file's header is completed. Owned and used on one thread.
#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "platform/audio/AudioServer.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

/// The data bytes of a full recording: 180 s of 16 kHz 16-bit mono.
inline constexpr std::uint64_t kVoiceRecordingLimitBytes = 5'760'000;

class NativeMicrophoneCapture {
  public:
    /// Creates `file` (0600 from creation, never over an existing file) and starts recording the default
    /// input into it. A file that cannot be created fails with its errno text; no default input, a format
    /// the converter refuses or a stream the server refuses fail with "无法启动系统默认麦克风。".
    static QCoro::Task<Expected<std::unique_ptr<NativeMicrophoneCapture>, OverlayFailure>> start(
        platform::audio::AudioServer& server, std::filesystem::path file);
    /// Stops the stream and waits for the writer.
    ~NativeMicrophoneCapture();
    NativeMicrophoneCapture(const NativeMicrophoneCapture&) = delete;
    NativeMicrophoneCapture& operator=(const NativeMicrophoneCapture&) = delete;

    /// While paused, arriving audio is dropped.
    void setPaused(bool paused);
    /// Whether the stream ended by itself.
    bool ended() const;
    /// Whether the file holds the limit's data bytes.
    bool limitReached() const;
    /// The peak since the previous call (VoiceLevelMeter::read).
    double readLevel();
    /// The highest peak so far.
    double maximumLevel() const;
    /// Stops the stream, writes out what is queued and completes the header; fails with the errno value of
    /// the first write that failed. Once called, nothing more is recorded.
    Expected<void, int> finish();

  private:
    struct Shared;
    NativeMicrophoneCapture(std::shared_ptr<Shared> shared,
                            std::unique_ptr<platform::audio::RecordStream> stream);
    /// One captured block: converted, measured and queued for the writer; on the capture thread.
    static void deliver(const std::shared_ptr<Shared>& shared, const platform::audio::AudioBuffer& buffer);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::audio::RecordStream> stream_;
};

}  // namespace vexilo::whatsapp
