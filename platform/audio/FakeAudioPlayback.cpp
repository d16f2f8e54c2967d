/// \file
/// The test audio server's playback streams: they keep what was written until the test plays or kills them.
#include <algorithm>
#include <deque>

#include "platform/audio/FakeAudioServer.h"

namespace vexilo::platform::audio {

// Each Playback sits in the server's playing_ list from construction to destruction. Its writes
// add samples to the server's shared playedSamples_ and queue one completion per buffer, which
// stays queued until the test completes it, takes it or kills the stream.
class FakeAudioServer::Playback final : public PlaybackStream {
  public:
    explicit Playback(FakeAudioServer& server) : server_(server) {
        std::lock_guard lock(server_.mutex_);
        server_.playing_.push_back(this);
    }
    ~Playback() override {
        std::lock_guard lock(server_.mutex_);
        std::erase(server_.playing_, this);
    }
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // While the stream is alive, the samples and completion are stored under mutex_. Once dead_ is
    // set, the completion runs at once and after the lock is released, so a completion that writes
    // again or queries the server does not block on the non-recursive mutex_.
    void write(std::span<const float> samples, Completion played) override {
        {
            std::lock_guard lock(server_.mutex_);
            if (!dead_) {
                server_.playedSamples_.insert(server_.playedSamples_.end(), samples.begin(), samples.end());
                unplayed_.push_back(std::move(played));
                return;
            }
        }
        played();
    }

    bool running() override {
        std::lock_guard lock(server_.mutex_);
        return !dead_;
    }

    // The server's mutex is held by the callers below.
    std::deque<Completion> unplayed_;
    // Set only by killPlayback(). A dead stream stays in playing_ until destroyed, so
    // runningPlaybackStreams() counts by this flag rather than by list size.
    bool dead_ = false;

  private:
    FakeAudioServer& server_;
};

std::vector<AudioSink> FakeAudioServer::sinks() {
    return sinkList;
}

Expected<std::unique_ptr<PlaybackStream>, PlaybackError> FakeAudioServer::play(
    const std::optional<std::string>& sinkName, AudioFormat format) {
    // The start is counted and its sink and format recorded before the failure check, so a failed
    // start is still visible to the test.
    ++playbackStarts;
    playbackSink = sinkName;
    playbackFormat = format;
    if (playbackFailure) {
        return Unexpected(*playbackFailure);
    }
    return std::unique_ptr<PlaybackStream>(std::make_unique<Playback>(*this));
}

// Completions are moved out under the lock and run without it, so a completion may write to or
// destroy a stream.
void FakeAudioServer::completePlayback(std::size_t buffers) {
    for (const auto& completion : takeUnplayed(buffers)) {
        completion();
    }
}

// Streams are drained in playing_ order, which is creation order since erase keeps order. For
// example, with buffers = 3, stream A holding 2 and stream B holding 2, this takes both of A's and
// the first of B's.
std::vector<PlaybackStream::Completion> FakeAudioServer::takeUnplayed(std::size_t buffers) {
    std::vector<PlaybackStream::Completion> taken;
    std::lock_guard lock(mutex_);
    for (Playback* stream : playing_) {
        while (taken.size() < buffers && !stream->unplayed_.empty()) {
            taken.push_back(std::move(stream->unplayed_.front()));
            stream->unplayed_.pop_front();
        }
    }
    return taken;
}

void FakeAudioServer::killPlayback() {
    {
        std::lock_guard lock(mutex_);
        for (Playback* stream : playing_) {
            stream->dead_ = true;
        }
    }
    // SIZE_MAX empties every queue. Writes after this complete at once because dead_ is set.
    completePlayback(SIZE_MAX);
}

int FakeAudioServer::runningPlaybackStreams() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(playing_.begin(), playing_.end(), [](auto* stream) { return !stream->dead_; }));
}

std::size_t FakeAudioServer::unplayedBuffers() {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const Playback* stream : playing_) {
        count += stream->unplayed_.size();
    }
    return count;
}

std::vector<float> FakeAudioServer::playedSamples() {
    std::lock_guard lock(mutex_);
    return playedSamples_;
}

}  // namespace vexilo::platform::audio
