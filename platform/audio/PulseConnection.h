/// \file
/// The process's one libpulse connection, shared by the backend's files: the threaded main loop, the context
/// made on first use and again after the server went away, queries with a deadline, listings, and the loop
/// lock. Only the backend's .cpp files include this header.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/audio/AudioServer.h"
#include "platform/audio/PulseLoopLock.h"

namespace vexilo::platform::audio::pulse {

using Clock = std::chrono::steady_clock;
inline constexpr auto kQueryTimeout = std::chrono::seconds(1);
/// Record streams deliver at most this many frames per buffer.
inline constexpr std::uint32_t kFragmentFrames = 1600;

/// Lets a caller wait with a deadline for the loop thread (pa_threaded_mainloop_wait has none): the loop's
/// callbacks call notify(); the caller notes the count, checks its condition under the loop lock, and waits
/// for the count to move.
class Wakeup {
  public:
    std::uint64_t count();
    void notify();
    /// False when the deadline passed first.
    bool waitPast(std::uint64_t seen, Clock::time_point deadline);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

std::optional<std::string_view> property(const pa_proplist* properties, const char* key);
AudioServerError serverError(int code);

/// Hands what a record stream has to read to `onBuffer`, one fragment (at most kFragmentFrames frames) per
/// buffer in `format`; the server may send more at once (a source's first block). Holes are dropped, and so
/// is a trailing partial frame. Called on the loop thread.
void deliverReadable(pa_stream* stream, const AudioFormat& format,
                     const AudioServer::BufferHandler& onBuffer);

/// Ends `stream` (if any) so none of its callbacks runs again, and drops our reference; with the loop lock
/// held, possibly inside the stream's own callback.
void releaseStream(pa_stream* stream);

class PulseConnection {
  public:
    /// Called on the loop thread when the connection fails or ends, with the server's error.
    using LossListener = std::function<void(const AudioServerError&)>;

    /// Starts the loop thread; connects on first use.
    PulseConnection();

    pa_threaded_mainloop* loop() const { return loop_; }
    /// The current context; with the loop lock held.
    pa_context* context() const { return context_; }
    Wakeup& wakeup() { return wakeup_; }

    /// Makes sure the connection is ready, making it again when the server went away; PA_OK or the error.
    /// Never on the loop thread.
    int connect(Clock::time_point deadline);

    /// Starts an operation with `start` and waits for it until `deadline`; an operation still running then
    /// is cancelled, so its callback never runs after this returns. PA_OK when it completed, else the error
    /// (PA_ERR_TIMEOUT when the deadline passed). Never on the loop thread.
    template <class Start>
    int query(Clock::time_point deadline, Start start);

    /// Calls `listener` once when the current connection fails or ends; with the loop lock held. The number
    /// returned removes it again.
    std::uint64_t addLossListener(LossListener listener);
    void removeLossListener(std::uint64_t id);

  private:
    static void stateChanged(pa_context* context, void* self);

    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;                        // guarded by the loop lock
    std::map<std::uint64_t, LossListener> lossListeners_;  // guarded by the loop lock
    std::uint64_t nextListener_ = 0;                       // guarded by the loop lock
    std::mutex connecting_;                                // one caller (re)connects at a time
    Wakeup wakeup_;
};

template <class Start>
int PulseConnection::query(Clock::time_point deadline, Start start) {
    if (const int failure = connect(deadline); failure != PA_OK) {
        return failure;
    }
    std::uint64_t seen = wakeup_.count();
    pa_operation* operation = nullptr;
    {
        LoopLock lock(loop_);
        operation = start(context_);
        if (operation == nullptr) {
            return pa_context_errno(context_);
        }
    }
    for (;;) {
        {
            LoopLock lock(loop_);
            const pa_operation_state_t state = pa_operation_get_state(operation);
            if (state != PA_OPERATION_RUNNING) {
                pa_operation_unref(operation);
                // An operation that did not finish was cancelled by the connection's end.
                return state == PA_OPERATION_DONE ? PA_OK : PA_ERR_CONNECTIONTERMINATED;
            }
            if (Clock::now() >= deadline) {
                pa_operation_cancel(operation);
                pa_operation_unref(operation);
                return PA_ERR_TIMEOUT;
            }
        }
        wakeup_.waitPast(seen, deadline);
        seen = wakeup_.count();
    }
}

/// A list query's answer as it arrives on the loop thread.
template <class Info, class Item, Item (*convert)(const Info&)>
struct Listing {
    std::vector<Item> items;
    bool complete = false;
    int error = PA_OK;
    Wakeup* wakeup = nullptr;

    static void add(pa_context* context, const Info* info, int last, void* data) {
        auto& into = *static_cast<Listing*>(data);
        if (last == 0 && info != nullptr) {
            into.items.push_back(convert(*info));
            return;
        }
        into.complete = last > 0;
        if (last < 0) {
            into.error = pa_context_errno(context);
        }
        into.wakeup->notify();
    }
};

/// Every object of one kind in the server's order, through its listing call `start`; the error when the
/// server does not answer in full by `deadline`.
template <class Info, class Item, Item (*convert)(const Info&)>
Expected<std::vector<Item>, AudioServerError> list(
    PulseConnection& connection, Clock::time_point deadline,
    pa_operation* (*start)(pa_context*, void (*)(pa_context*, const Info*, int, void*), void*)) {
    Listing<Info, Item, convert> listing;
    listing.wakeup = &connection.wakeup();
    const int outcome = connection.query(
        deadline, [&](pa_context* context) { return start(context, &decltype(listing)::add, &listing); });
    if (outcome != PA_OK) {
        return Unexpected(serverError(outcome));
    }
    if (!listing.complete) {
        return Unexpected(serverError(listing.error != PA_OK ? listing.error : PA_ERR_UNKNOWN));
    }
    return std::move(listing.items);
}

}  // namespace vexilo::platform::audio::pulse
