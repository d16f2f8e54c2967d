/// \file
/// The audio server over libpulse, split by concern over the backend's files: input devices and record
/// streams (AudioServerPulse.cpp), other applications' streams (PulseApplicationStreams.cpp), output devices
/// and playback streams (PulsePlayback.cpp). Only those files include this header.
#pragma once

#include "platform/audio/AudioServer.h"
#include "platform/audio/PulseConnection.h"

namespace vexilo::platform::audio::pulse {

class PulseAudioServer final : public AudioServer {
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

    std::vector<AudioSink> sinks() override;
    Expected<std::unique_ptr<PlaybackStream>, PlaybackError> play(const std::optional<std::string>& sinkName,
                                                                  AudioFormat format) override;

  private:
    PulseConnection connection_;
};

}  // namespace vexilo::platform::audio::pulse
