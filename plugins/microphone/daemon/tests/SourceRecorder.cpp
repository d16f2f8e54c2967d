/// \file
/// The recorder's stream callbacks run on libpulse's thread and append under the recorder's mutex.
#include "SourceRecorder.h"

#include <pulse/pulseaudio.h>

#include <stdexcept>

#include "vexilo/platform/HostClock.h"

namespace vexilo::microphone::testing {
namespace {

// 240 frames × 2 channels × 4 bytes = 1920 bytes, which is 5 ms at 48 kHz.
constexpr std::uint32_t kFragmentBytes = 240 * 2 * sizeof(float);  // 5 ms

// Must be called with the loop locked. pa_threaded_mainloop_wait releases the lock while it
// sleeps, and the state callback wakes it on every change of state. A failed or terminated context
// throws.
void waitReady(pa_threaded_mainloop* loop, pa_context* context) {
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            return;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            throw std::runtime_error(std::string("recorder: ") + pa_strerror(pa_context_errno(context)));
        }
        pa_threaded_mainloop_wait(loop);
    }
}

}  // namespace

// Starts the loop's thread first, then does all of the setup under the loop's lock, so no callback
// runs before the setup is complete.
SourceRecorder::SourceRecorder(const std::string& source) : loop_(pa_threaded_mainloop_new()) {
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vexilo-test-recorder");
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        loop_);
    // With NOAUTOSPAWN, no server is started if none is running. A failed connection shows up as a
    // bad state in waitReady.
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    try {
        waitReady(loop_, context_);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the lock is released here
        // before rethrowing.
        pa_threaded_mainloop_unlock(loop_);
        throw;
    }
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, 48000, 2};
    stream_ = pa_stream_new(context_, "vexilo-test-recording", &sampleFormat, nullptr);
    pa_stream_set_read_callback(stream_, onRead, this);
    pa_buffer_attr attributes{};
    // -1 leaves the maximum length to the server, and fragsize asks for 5 ms fragments.
    // PA_STREAM_ADJUST_LATENCY makes the server size its latency to match.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = kFragmentBytes;
    pa_stream_connect_record(stream_, source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY);
    pa_threaded_mainloop_unlock(loop_);
}

SourceRecorder::~SourceRecorder() {
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
        // Clears the read callback under the lock before disconnecting, so onRead cannot run
        // against an object that is being destroyed. The loop is stopped only after unlocking,
        // because stopping it while holding the lock is not allowed.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// Runs on the loop's thread. It drains every readable fragment, and all fragments drained in one
// call get the same arrival time.
void SourceRecorder::onRead(pa_stream* stream, std::size_t /*bytes*/, void* userdata) {
    auto* self = static_cast<SourceRecorder*>(userdata);
    const std::uint64_t arrival = platform::MonotonicHostClock::shared().now();
    const void* data = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &size) == 0 && size > 0) {
        {
            const std::lock_guard lock(self->mutex_);
            const std::size_t frames = size / (2 * sizeof(float));
            for (std::size_t i = 0; i < frames; ++i) {
                // A peek that returns null data with a nonzero size marks a hole in the stream; it
                // is recorded as zeros of the same length.
                const float left = data != nullptr ? static_cast<const float*>(data)[i * 2] : 0.0F;
                const float right = data != nullptr ? static_cast<const float*>(data)[i * 2 + 1] : 0.0F;
                self->samples_.push_back(left);
                // Only the left sample is stored. Once a frame's two channels differ,
                // channelsEqual_ stays false for good.
                self->channelsEqual_ = self->channelsEqual_ && left == right;
            }
            self->arrivals_.push_back({self->samples_.size(), arrival});
        }
        // Releases the peeked fragment outside the mutex, so readers of the samples are not
        // blocked while libpulse works.
        pa_stream_drop(stream);
    }
}

bool SourceRecorder::waitForSamples(std::size_t count, std::chrono::milliseconds deadline) {
    return waitUntil([count](const std::vector<float>& samples) { return samples.size() >= count; },
                     deadline);
}

// Returns a copy taken under the lock, so the caller gets a consistent snapshot while recording
// goes on.
std::vector<float> SourceRecorder::samples() const {
    const std::lock_guard lock(mutex_);
    return samples_;
}

std::vector<SourceRecorder::Arrival> SourceRecorder::arrivals() const {
    const std::lock_guard lock(mutex_);
    return arrivals_;
}

bool SourceRecorder::channelsEqual() const {
    const std::lock_guard lock(mutex_);
    return channelsEqual_;
}

}  // namespace vexilo::microphone::testing
