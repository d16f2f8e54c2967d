/// \file
/// The writer side of the audio ring in the application: translated speech packets become 48 kHz mono float
/// samples written into the ring, from which the virtual microphone plays them into the call. The ring opens
/// on first use; a short backlog (2.0 s, 256 packets, newest audio kept) is converted and written one packet
/// at a time on the queue "app.vexilo.call-audio", and every change of state is reported as a status text.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/media/outputs/SpeechResampler.h"
#include "app/media/outputs/StatusLine.h"
#include "vexilo/platform/SerialQueue.h"

struct vx_audio_handle;

namespace vexilo::media {

/// The status text of a ring open that failed with `error` (an errno value).
std::string ringOpenStatus(int error);

/// Made with make(); its queued work holds it weakly. append, push, start, stop and reset may be called from
/// any thread.
class AudioOutput : public std::enable_shared_from_this<AudioOutput> {
  public:
    /// Writes to the ring at `path`, the library's default path when none.
    static std::shared_ptr<AudioOutput> make(std::optional<std::string> path = std::nullopt);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    /// Receives every new status text, from the queue.
    void setOnStatus(StatusLine::Handler handler);

    /// Starts accepting if needed, then queues the packet as push does.
    void append(const QByteArray& pcm, int sampleRate);
    /// Queues a packet of 16-bit mono PCM at 16 or 24 kHz, at most 2.0 s; true when it was queued.
    bool push(const QByteArray& pcm, int sampleRate);
    /// Accepts packets and opens the ring on the queue if it is not open.
    void start();
    /// Stops accepting, drops the backlog and clears the ring; then closes the ring on the queue.
    void stop();
    /// Stops accepting, drops the backlog and clears the ring; the ring stays open.
    void reset();
    /// Returns once everything queued so far has run.
    void waitUntilIdle();

    struct Backlog {
        std::size_t packets = 0;
        std::uint64_t frames = 0;  ///< 48 kHz frames
    };
    Backlog backlog();
    /// Test seam: runs on the queue after a packet was converted and before it is written.
    void setBeforeWriteForTesting(std::function<void()> hook);

  private:
    struct Packet {
        QByteArray pcm;
        int rate = 0;
        std::uint64_t frames = 0;
        std::uint64_t epoch = 0;
    };

    explicit AudioOutput(std::optional<std::string> path);
    void schedule(std::function<void(AudioOutput&)> work);
    void openRing();
    void drainOne(std::uint64_t epoch);
    void writePacket(const Packet& packet);
    void stopAccepting();

    const std::optional<std::string> path_;
    StatusLine status_;
    std::function<void()> beforeWrite_;  // set before use, by tests

    std::mutex admission_;
    std::deque<Packet> pending_;
    std::uint64_t pendingFrames_ = 0;
    bool scheduled_ = false;
    bool accepting_ = false;
    std::uint64_t epoch_ = 0;
    vx_audio_handle* writer_ = nullptr;

    SpeechResampler resampler_;  // queue only

    // Last, so it is destroyed first: its remaining work finds the output gone and does nothing.
    platform::SerialQueue queue_{"app.vexilo.call-audio"};
};

}  // namespace vexilo::media
