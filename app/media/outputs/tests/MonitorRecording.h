/// \file
/// What a sink of the private PulseAudio server plays, recorded from its monitor as 48 kHz mono, from a
/// moment of silence before anything plays, so what is missing from it was never played.
#pragma once

#include <QCoroTask>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "SampleCollector.h"
#include "platform/audio/AudioServer.h"

namespace vexilo::media::testing {

class MonitorRecording {
  public:
    static constexpr double kRate = 48000;

    /// Records `sink`'s monitor and waits until 0.1 s of it has come; started() is false when it did not.
    explicit MonitorRecording(const std::string& sink) {
        using namespace std::chrono_literals;
        auto stream = QCoro::waitFor(platform::audio::AudioServer::system().record(
            sink + ".monitor", {platform::audio::SampleType::float32, kRate, 1},
            [this](const platform::audio::AudioBuffer& buffer) { heard_.add(buffer.samples); }));
        if (stream) {
            stream_ = std::move(*stream);
            started_ = heard_.waitForSamples(static_cast<std::size_t>(kRate / 10), 5s);
        }
    }
    bool started() const { return started_; }

    /// What was heard once sound has come and then a second of silence after it (waiting 15 s at most): on a
    /// busy machine a stream may start, or pause, later than asked, so no fixed length would do.
    std::vector<float> heardUntilQuiet() {
        using namespace std::chrono_literals;
        constexpr float kSound = 0.05F;
        constexpr auto kQuiet = static_cast<std::size_t>(kRate);
        heard_.waitUntil(
            [](std::span<const float> samples) {
                const auto loud = std::find_if(samples.rbegin(), samples.rend(),
                                               [](float sample) { return std::abs(sample) > kSound; });
                return loud != samples.rend() && static_cast<std::size_t>(loud - samples.rbegin()) >= kQuiet;
            },
            15s);
        stream_.reset();
        return heard_.samples();
    }

  private:
    vexilo::testing::SampleCollector heard_;  // first, so it outlives the stream that fills it
    std::unique_ptr<platform::audio::RecordStream> stream_;
    bool started_ = false;
};

}  // namespace vexilo::media::testing
