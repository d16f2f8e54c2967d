/// \file
/// The test audio server's streams register themselves while they run.
#include "platform/audio/FakeAudioServer.h"

#include <algorithm>

namespace vexilo::platform::audio {

class FakeAudioServer::Stream final : public RecordStream {
  public:
    Stream(FakeAudioServer& server, BufferHandler onBuffer)
        : server_(server), onBuffer_(std::move(onBuffer)) {
        std::lock_guard lock(server_.mutex_);
        server_.running_.push_back(this);
    }
    ~Stream() override {
        std::lock_guard lock(server_.mutex_);
        std::erase(server_.running_, this);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void deliver(const AudioBuffer& buffer) { onBuffer_(buffer); }

  private:
    FakeAudioServer& server_;
    BufferHandler onBuffer_;
};

std::vector<AudioSource> FakeAudioServer::sources() {
    return sourceList;
}

std::optional<std::uint32_t> FakeAudioServer::defaultSource() {
    return defaultIndex;
}

QCoro::Task<Expected<std::unique_ptr<RecordStream>, RecordError>> FakeAudioServer::record(
    std::string sourceName, AudioFormat format, BufferHandler onBuffer) {
    recordedSource = std::move(sourceName);
    recordedFormat = format;
    if (recordFailure) {
        co_return Unexpected(*recordFailure);
    }
    co_return std::unique_ptr<RecordStream>(std::make_unique<Stream>(*this, std::move(onBuffer)));
}

void FakeAudioServer::deliver(const AudioBuffer& buffer) {
    // Streams end only on the test's own thread, so the list cannot change while delivering.
    std::vector<Stream*> running;
    {
        std::lock_guard lock(mutex_);
        running = running_;
    }
    for (Stream* stream : running) {
        stream->deliver(buffer);
    }
}

int FakeAudioServer::runningStreams() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(running_.size());
}

}  // namespace vexilo::platform::audio
