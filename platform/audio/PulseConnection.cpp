/// \file
/// The libpulse connection: the loop, the context and its loss.
#include "platform/audio/PulseConnection.h"

#include <algorithm>
#include <span>

namespace vexilo::platform::audio::pulse {

// Read under the mutex so a caller can note the count before checking its condition under the loop
// lock.
std::uint64_t Wakeup::count() {
    std::lock_guard lock(mutex_);
    return count_;
}

void Wakeup::notify() {
    {
        std::lock_guard lock(mutex_);
        // Counted under the mutex, but waiters are woken only after it is released, so they do not
        // wake just to block on it again.
        ++count_;
    }
    changed_.notify_all();
}

bool Wakeup::waitPast(std::uint64_t seen, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate ignores spurious wakeups; the result is true whenever the count has moved from
    // seen, even if that happened just as the deadline came.
    return changed_.wait_until(lock, deadline, [&] { return count_ != seen; });
}

std::optional<std::string_view> property(const pa_proplist* properties, const char* key) {
    // Gives nothing for a value that is not UTF-8 text.
    const char* value = pa_proplist_gets(properties, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

AudioServerError serverError(int code) {
    return {code, pa_strerror(code)};
}

void deliverReadable(pa_stream* stream, const AudioFormat& format,
                     const AudioServer::BufferHandler& onBuffer) {
    const unsigned channels = format.channels;
    const void* data = nullptr;
    std::size_t bytes = 0;
    // A zero size with success means nothing is left to read; a null pointer with a nonzero size
    // is a hole, skipped but still dropped.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
        if (bytes == 0) {
            break;
        }
        if (data != nullptr && channels > 0) {
            // For example, with 2 channels and a bytesPerFrame of 8, 20 bytes give 2 whole frames,
            // that is 4 floats.
            const std::span samples(static_cast<const float*>(data),
                                    bytes / format.bytesPerFrame() * channels);
            // Slices of kFragmentFrames frames: with 2 channels each buffer holds up to 3200
            // floats, so 5000 floats go out as 3200 and then 1800.
            for (std::size_t start = 0; start < samples.size(); start += kFragmentFrames * channels) {
                const std::size_t count =
                    std::min<std::size_t>(kFragmentFrames * channels, samples.size() - start);
                onBuffer(AudioBuffer{samples.subspan(start, count), format});
            }
        }
        // Dropping moves past the fragment just peeked; without it the next peek would return the
        // same fragment again.
        pa_stream_drop(stream);
    }
}

void releaseStream(pa_stream* stream) {
    if (stream == nullptr) {
        return;
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    // A dead stream is already cut off from its connection, which may be gone.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
}

PulseConnection::PulseConnection() : loop_(pa_threaded_mainloop_new()) {
    pa_threaded_mainloop_start(loop_);
}

int PulseConnection::connect(Clock::time_point deadline) {
    std::lock_guard connecting(connecting_);
    // Noted before the state check, so a state change between the check and the wait still ends
    // the wait.
    std::uint64_t seen = wakeup_.count();
    {
        LoopLock lock(loop_);
        if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) {
            return PA_OK;
        }
        // A context that is not ready is torn down; its callback is cleared first so its last
        // state changes no longer reach stateChanged.
        if (context_ != nullptr) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Vexilo");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "app.vexilo.macos");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Vexilo", properties);
        pa_proplist_free(properties);
        pa_context_set_state_callback(context_, &PulseConnection::stateChanged, this);
        // No server is spawned; if connecting cannot even start, the context's error is returned
        // at once.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return pa_context_errno(context_);
        }
    }
    for (;;) {
        {
            LoopLock lock(loop_);
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) {
                return PA_OK;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                return pa_context_errno(context_);
            }
        }
        // Each context state change notifies, so the state is read again after every wake.
        if (!wakeup_.waitPast(seen, deadline)) {
            return PA_ERR_TIMEOUT;
        }
        seen = wakeup_.count();
    }
}

// Numbers start at 1 and are not reused.
std::uint64_t PulseConnection::addLossListener(LossListener listener) {
    const std::uint64_t id = ++nextListener_;
    lossListeners_.emplace(id, std::move(listener));
    return id;
}

void PulseConnection::removeLossListener(std::uint64_t id) {
    lossListeners_.erase(id);
}

void PulseConnection::stateChanged(pa_context* context, void* self) {
    auto& connection = *static_cast<PulseConnection*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        // Each listener hears of the loss once, and one that another listener removed meanwhile not at all.
        const AudioServerError error = serverError(pa_context_errno(context));
        // Each listener is taken out of the map before it runs, so removals made during the call
        // cannot invalidate the iteration.
        while (!connection.lossListeners_.empty()) {
            auto listener = connection.lossListeners_.extract(connection.lossListeners_.begin());
            listener.mapped()(error);
        }
    }
    // Notified on every state change, not only on a loss, so connect and query see each step of
    // progress.
    connection.wakeup_.notify();
}

}  // namespace vexilo::platform::audio::pulse
