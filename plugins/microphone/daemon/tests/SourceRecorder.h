/// \file
/// A libpulse recorder for tests and the latency probe: records one source as 48 kHz stereo float in 5 ms
/// fragments and keeps the left channel, with the host time each fragment arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "WaitUntil.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace vexilo::microphone::testing {

class SourceRecorder {
  public:
    /// Starts recording `source` from the server in PULSE_SERVER; throws when it cannot.
    explicit SourceRecorder(const std::string& source);
    ~SourceRecorder();
    SourceRecorder(const SourceRecorder&) = delete;
    SourceRecorder& operator=(const SourceRecorder&) = delete;

    /// Waits until at least `count` samples have arrived in all; false at the deadline.
    bool waitForSamples(std::size_t count, std::chrono::milliseconds deadline);
    /// Waits until `predicate(samples)` holds; false at the deadline.
    template <class Predicate>
    bool waitUntil(Predicate predicate, std::chrono::milliseconds deadline) {
        return vexilo::testing::waitUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return predicate(samples_);
            },
            deadline, vexilo::testing::kNoPump);
    }
    std::vector<float> samples() const;
    /// Where each fragment ended in the sample list, and the CLOCK_MONOTONIC time it arrived.
    struct Arrival {
        std::size_t endSample;
        std::uint64_t hostTime;
    };
    std::vector<Arrival> arrivals() const;
    /// Whether left and right were equal in every frame so far.
    bool channelsEqual() const;

  private:
    static void onRead(pa_stream* stream, std::size_t bytes, void* userdata);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Arrival> arrivals_;
    bool channelsEqual_ = true;
};

}  // namespace vexilo::microphone::testing
