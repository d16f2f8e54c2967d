/// \file
/// The call output's BlackHole 2ch route: translated speech played straight into that device, as 48 kHz
/// stereo, on a stream pinned to it. At most 2.0 s are queued or playing; later speech is dropped rather
/// than delayed. Conversion, the stream's start and writing run on the queue "app.vexilo.loopback-output".
#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/media/outputs/LoopbackDevice.h"
#include "app/media/outputs/SpeechResampler.h"
#include "app/media/outputs/StatusLine.h"
#include "platform/audio/AudioServer.h"
#include "vexilo/platform/SerialQueue.h"

namespace vexilo::media {

/// Made with make(); its queued work holds it weakly. append, start, stop and reset may be called from any
/// thread.
class LoopbackOutput : public std::enable_shared_from_this<LoopbackOutput> {
  public:
    static std::shared_ptr<LoopbackOutput> make(platform::audio::AudioServer& server, LoopbackDevice device,
                                                std::shared_ptr<StatusLine> status);
    LoopbackOutput(const LoopbackOutput&) = delete;
    LoopbackOutput& operator=(const LoopbackOutput&) = delete;

    /// "通话麦克风：" + the device's name + " · 已检测到设备，请在通话应用中选择".
    std::string availability() const;

    void append(const QByteArray& pcm, int sampleRate);
    /// Accepts packets and reports availability from the queue.
    void start();
    /// Stops accepting and silences the device at once; on the queue the converter goes and availability is
    /// reported. The next packet starts a new stream.
    void stop();
    /// The same as stop: a stream keeps nothing worth keeping once its queued speech is dropped.
    void reset();
    /// Returns once everything queued so far has run.
    void waitUntilIdle();

  private:
    LoopbackOutput(platform::audio::AudioServer& server, LoopbackDevice device,
                   std::shared_ptr<StatusLine> status);
    void schedule(std::function<void(LoopbackOutput&)> work);
    void publish(const QByteArray& pcm, int rate, std::uint64_t frames, std::uint64_t token);
    /// Why the packet's speech could not be played; nothing when it was, or when a stop overtook it.
    std::optional<std::string> play(const QByteArray& pcm, int rate, std::uint64_t frames,
                                    std::uint64_t token);
    bool current(std::uint64_t token);
    void release(std::uint64_t frames, std::uint64_t token);

    // First, so it outlives the stream: the stream's completions queue work here until it is gone.
    platform::SerialQueue queue_{"app.vexilo.loopback-output"};
    platform::audio::AudioServer& server_;
    const LoopbackDevice device_;
    const std::shared_ptr<StatusLine> status_;

    std::mutex admission_;
    bool accepting_ = false;
    std::uint64_t epoch_ = 0;
    std::uint64_t queuedFrames_ = 0;  ///< 48 kHz frames accepted and not yet played
    bool overflowReported_ = false;
    std::unique_ptr<platform::audio::PlaybackStream> stream_;

    SpeechResampler resampler_;  // queue only
};

}  // namespace vexilo::media
