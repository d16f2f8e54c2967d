/// \file
/// An audio server for tests: the test sets the sources, the default, the other applications' streams and
/// how the next starts end, and delivers buffers and events to the running streams and watches itself, on
/// its own thread; likewise the sinks and playback starts, and it plays the written buffers itself.
/// Deliveries hold a lock of their own that exclusive() also takes, as the real server's loop lock does.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/audio/AudioServer.h"

namespace vexilo::platform::audio {

class FakeAudioServer final : public AudioServer {
  public:
    std::vector<AudioSource> sources() override;
    std::optional<std::uint32_t> defaultSource() override;
    bool setDefaultSource(const std::string& name) override;
    QCoro::Task<Expected<std::unique_ptr<RecordStream>, RecordError>> record(std::string sourceName,
                                                                             AudioFormat format,
                                                                             BufferHandler onBuffer) override;

    Expected<std::vector<AudioClient>, AudioServerError> clients() override;
    Expected<std::vector<SinkInput>, AudioServerError> sinkInputs() override;
    Expected<std::vector<SourceOutput>, AudioServerError> sourceOutputs(
        std::chrono::milliseconds limit) override;
    Expected<std::unique_ptr<Subscription>, AudioServerError> watchSinkInputs(
        SinkInputHandler onEvent) override;
    std::unique_ptr<RecordStream> monitor(std::uint32_t sinkInput, MonitorHandlers handlers) override;
    void exclusive(const std::function<void()>& work) override;

    /// Hands `buffer` to every running record stream, on the calling thread.
    void deliver(const AudioBuffer& buffer);
    /// The running record streams end by themselves, as when their device goes away: no buffer follows.
    void endStreams();
    /// How many record streams run now.
    int runningStreams();

    /// Hands `event` to every running watch.
    void post(const SinkInputEvent& event);
    /// Hands `buffer` to the running monitor streams of `sinkInput`.
    void deliverMonitor(std::uint32_t sinkInput, const AudioBuffer& buffer);
    /// Ends the running monitor streams of `sinkInput` with `end`.
    void endMonitors(std::uint32_t sinkInput, const MonitorEnd& end);
    /// Reports the start of the monitor streams that wait for it (see monitorsStartAtOnce).
    void startMonitors();
    /// How many monitor streams of `sinkInput` (of any, when not given) run now.
    int runningMonitors(std::optional<std::uint32_t> sinkInput = std::nullopt);
    /// How many watches run now.
    int runningWatches();

    std::vector<AudioSource> sourceList;
    std::optional<std::uint32_t> defaultIndex;
    /// What a change of the default input does: takes effect, is refused, or is accepted and ignored.
    enum class DefaultChange { apply, refuse, ignore };
    DefaultChange defaultChange = DefaultChange::apply;
    /// The sources asked to become the default input, in order.
    std::vector<std::string> defaultRequests;
    /// When set, every record start fails with it.
    std::optional<RecordError> recordFailure;
    /// The source and format of the last record start.
    std::string recordedSource;
    AudioFormat recordedFormat;

    std::vector<AudioClient> clientList;
    std::vector<SinkInput> sinkInputList;
    std::vector<SourceOutput> sourceOutputList;
    /// When set, the list queries and the start of a watch fail with it.
    std::optional<AudioServerError> queryFailure;
    /// When set, a watch starts and is then refused with it; else it starts by listing sinkInputList.
    std::optional<AudioServerError> watchRefusal;
    /// When set, a monitor stream ends with it as soon as it is made; else it starts, at once unless
    /// monitorsStartAtOnce is false, then at startMonitors().
    std::optional<MonitorEnd> monitorFailure;
    bool monitorsStartAtOnce = true;
    /// The limit of the last sourceOutputs() query.
    std::chrono::milliseconds sourceOutputLimit{0};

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
    class Monitor;
    class Watch;
    class Playback;

    std::mutex mutex_;  // guards the lists of running streams, watches and playback streams
    std::vector<Stream*> running_;
    std::map<std::uint64_t, Monitor*> monitors_;
    std::map<std::uint64_t, Watch*> watches_;
    std::uint64_t nextId_ = 0;
    std::recursive_mutex delivery_;  // held while anything is delivered, and by exclusive()
    std::vector<Playback*> playing_;
    std::vector<float> playedSamples_;
};

}  // namespace vexilo::platform::audio
