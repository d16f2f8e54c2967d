/// \file
/// An audio server for tests: the test sets the sources, the default and how the next record start ends, and
/// delivers buffers to the running streams itself; likewise for the sinks and playback streams.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/audio/AudioServer.h"

namespace vexilo::platform::audio {

class FakeAudioServer final : public AudioServer {
  public:
    std::vector<AudioSource> sources() override;
    std::optional<std::uint32_t> defaultSource() override;
    QCoro::Task<Expected<std::unique_ptr<RecordStream>, RecordError>> record(std::string sourceName,
                                                                             AudioFormat format,
                                                                             BufferHandler onBuffer) override;

    /// Hands `buffer` to every running stream, on the calling thread.
    void deliver(const AudioBuffer& buffer);
    /// How many streams run now.
    int runningStreams();

    std::vector<AudioSource> sourceList;
    std::optional<std::uint32_t> defaultIndex;
    /// When set, every record start fails with it.
    std::optional<RecordError> recordFailure;
    /// The source and format of the last record start.
    std::string recordedSource;
    AudioFormat recordedFormat;

    // Output (FakeAudioPlayback.cpp): the test sets the sinks and how playback starts end, and plays the
    // written buffers itself.

    std::vector<AudioSink> sinks() override;
    Expected<std::unique_ptr<PlaybackStream>, PlaybackError> play(const std::optional<std::string>& sinkName,
                                                                  AudioFormat format) override;

    /// Completes the `buffers` oldest unplayed buffers of the playback streams, on the calling thread.
    void completePlayback(std::size_t buffers);
    /// Takes the completions of every unplayed buffer out of the playback streams, for the test to run when
    /// it likes, or never.
    std::vector<PlaybackStream::Completion> takeUnplayed(std::size_t buffers = SIZE_MAX);
    /// Every running playback stream dies, completing its unplayed buffers.
    void killPlayback();
    int runningPlaybackStreams();
    std::size_t unplayedBuffers();
    /// Every sample written to a playback stream, in order.
    std::vector<float> playedSamples();

    std::vector<AudioSink> sinkList;
    /// When set, every playback start fails with it.
    std::optional<PlaybackError> playbackFailure;
    /// How many playback starts were asked for, and the sink and format of the last.
    int playbackStarts = 0;
    std::optional<std::string> playbackSink;
    AudioFormat playbackFormat;

  private:
    class Stream;
    class Playback;

    std::mutex mutex_;
    std::vector<Stream*> running_;
    std::vector<Playback*> playing_;
    std::vector<float> playedSamples_;
};

}  // namespace vexilo::platform::audio
