/// \file
/// An audio server for tests: the test sets the sources, the default and how the next record start ends, and
/// delivers buffers to the running streams itself.
#pragma once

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

  private:
    class Stream;

    std::mutex mutex_;
    std::vector<Stream*> running_;
};

}  // namespace vexilo::platform::audio
