/// \file
/// The audio server over libpulse: one connection per process on a threaded main loop, never autospawning a
/// server, made on first use and made again at the next use after the server went away. Queries wait at most
/// a second on the caller's thread, and so does a playback stream's start; a record stream's start is awaited
/// and resumes the caller on its own thread.
#include <pulse/pulseaudio.h>

#include <QCoroFuture>
#include <QPromise>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "platform/audio/AudioServer.h"
#include "platform/audio/PulseLoopLock.h"
#include "platform/audio/PulsePlaybackStream.h"

namespace vexilo::platform::audio {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQueryTimeout = std::chrono::seconds(1);
constexpr std::uint32_t kFragmentFrames = 1600;

/// Lets a caller wait with a deadline for the loop thread (pa_threaded_mainloop_wait has none): the loop's
/// callbacks call notify(); the caller notes the count, checks its condition under the loop lock, and waits
/// for the count to move.
class Wakeup {
  public:
    std::uint64_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    void notify() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    /// False when the deadline passed first.
    bool waitPast(std::uint64_t seen, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [&] { return count_ != seen; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

std::optional<std::string_view> property(const pa_proplist* properties, const char* key) {
    const char* value = pa_proplist_gets(properties, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

AudioTransport transportOf(const pa_source_info& info) {
    const auto mediaClass = property(info.proplist, "media.class");
    if (info.monitor_of_sink != PA_INVALID_INDEX || (mediaClass && mediaClass->ends_with("/Virtual"))) {
        return AudioTransport::virtualDevice;
    }
    if (property(info.proplist, PA_PROP_DEVICE_CLASS) == "filter" ||
        property(info.proplist, PA_PROP_DEVICE_MASTER_DEVICE)) {
        return AudioTransport::aggregate;
    }
    return AudioTransport::device;
}

AudioSource sourceOf(const pa_source_info& info) {
    return {info.index,
            info.name != nullptr ? info.name : "",
            info.description != nullptr ? info.description : "",
            transportOf(info),
            {SampleType::float32, static_cast<double>(info.sample_spec.rate), info.sample_spec.channels}};
}

AudioSink sinkOf(const pa_sink_info& info) {
    return {info.index,
            info.name != nullptr ? info.name : "",
            info.description != nullptr ? info.description : "",
            {SampleType::float32, static_cast<double>(info.sample_spec.rate), info.sample_spec.channels},
            info.monitor_source_name != nullptr ? info.monitor_source_name : ""};
}

AudioServerError serverError(int code) {
    return {code, pa_strerror(code)};
}

/// A record stream and its start: its callbacks run on the loop thread with the loop lock held.
class PulseRecordStream final : public RecordStream {
  public:
    PulseRecordStream(pa_threaded_mainloop* loop, AudioFormat format, AudioServer::BufferHandler onBuffer)
        : loop_(loop), format_(format), onBuffer_(std::move(onBuffer)) {
        started_.start();
    }

    ~PulseRecordStream() override {
        LoopLock lock(loop_);
        if (stream_ != nullptr) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
    }

    /// Creates and connects the stream; call with the loop lock held. Failures settle the start at once.
    void connect(pa_context* context, const std::string& sourceName) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sampleRate),
                                  static_cast<std::uint8_t>(format_.channels)};
        stream_ = pa_stream_new(context, "Microphone", &spec, nullptr);
        if (stream_ == nullptr) {
            settleFailure(context);
            return;
        }
        pa_stream_set_state_callback(stream_, &PulseRecordStream::stateChanged, this);
        pa_stream_set_read_callback(stream_, &PulseRecordStream::readable, this);
        const auto fragment = static_cast<std::uint32_t>(kFragmentFrames * format_.bytesPerFrame());
        const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                        static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                        fragment};
        // Never moved to another source: a rescue could land on a monitor, which must never be captured.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, sourceName.c_str(), &attributes, flags) < 0) {
            settleFailure(context);
        }
    }

    QFuture<Expected<void, RecordError>> started() { return started_.future(); }

  private:
    static void stateChanged(pa_stream* stream, void* self) {
        auto& owner = *static_cast<PulseRecordStream*>(self);
        switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY:
                owner.settle(Expected<void, RecordError>{});
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                owner.settleFailure(pa_stream_get_context(stream));
                break;
            default:
                break;
        }
    }

    /// Hands on what arrived one fragment (at most 1600 frames) per buffer; the server may send more at once
    /// (a source's first block). Holes are dropped, and so is a trailing partial frame.
    static void readable(pa_stream* stream, std::size_t, void* self) {
        auto& owner = *static_cast<PulseRecordStream*>(self);
        const unsigned channels = owner.format_.channels;
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
            if (bytes == 0) {
                break;
            }
            if (data != nullptr) {
                const std::span samples(static_cast<const float*>(data),
                                        bytes / owner.format_.bytesPerFrame() * channels);
                for (std::size_t start = 0; start < samples.size(); start += kFragmentFrames * channels) {
                    const std::size_t count =
                        std::min<std::size_t>(kFragmentFrames * channels, samples.size() - start);
                    owner.onBuffer_(AudioBuffer{samples.subspan(start, count), owner.format_});
                }
            }
            pa_stream_drop(stream);
        }
    }

    void settleFailure(pa_context* context) {
        const int code = pa_context_errno(context);
        auto reason = RecordError::Reason::refused;
        if (pa_context_get_state(context) != PA_CONTEXT_READY) {
            reason = RecordError::Reason::serverLost;
        } else if (code == PA_ERR_ACCESS) {
            reason = RecordError::Reason::accessDenied;
        }
        settle(Unexpected(RecordError{reason, serverError(code)}));
    }

    void settle(const Expected<void, RecordError>& outcome) {
        if (settled_) {
            return;
        }
        settled_ = true;
        started_.addResult(outcome);
        started_.finish();
    }

    pa_threaded_mainloop* loop_;
    AudioFormat format_;
    AudioServer::BufferHandler onBuffer_;
    pa_stream* stream_ = nullptr;
    QPromise<Expected<void, RecordError>> started_;
    bool settled_ = false;  // touched with the loop lock held
};

class PulseAudioServer final : public AudioServer {
  public:
    PulseAudioServer() : loop_(pa_threaded_mainloop_new()) { pa_threaded_mainloop_start(loop_); }

    std::vector<AudioSource> sources() override { return listAll(&pa_context_get_source_info_list, &sourceOf); }

    std::optional<std::uint32_t> defaultSource() override {
        const auto deadline = Clock::now() + kQueryTimeout;
        struct Answer {
            std::string name;
            std::optional<std::uint32_t> index;
            Wakeup* wakeup;
        } answer{{}, std::nullopt, &wakeup_};
        const bool named = query(deadline, [&](pa_context* context) {
            return pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* data) {
                    auto& into = *static_cast<Answer*>(data);
                    if (info != nullptr && info->default_source_name != nullptr) {
                        into.name = info->default_source_name;
                    }
                    into.wakeup->notify();
                },
                &answer);
        });
        if (!named || answer.name.empty()) {
            return std::nullopt;
        }
        const bool found = query(deadline, [&](pa_context* context) {
            return pa_context_get_source_info_by_name(
                context, answer.name.c_str(),
                [](pa_context*, const pa_source_info* info, int last, void* data) {
                    auto& into = *static_cast<Answer*>(data);
                    if (last == 0 && info != nullptr) {
                        into.index = info->index;
                        return;
                    }
                    into.wakeup->notify();
                },
                &answer);
        });
        return found ? answer.index : std::nullopt;
    }

    QCoro::Task<Expected<std::unique_ptr<RecordStream>, RecordError>> record(
        std::string sourceName, AudioFormat format, BufferHandler onBuffer) override {
        auto stream = std::make_unique<PulseRecordStream>(loop_, format, std::move(onBuffer));
        {
            const int failure = connect(Clock::now() + kQueryTimeout);
            if (failure != PA_OK) {
                co_return Unexpected(RecordError{RecordError::Reason::serverLost, serverError(failure)});
            }
            LoopLock lock(loop_);
            stream->connect(context_, sourceName);
        }
        const Expected<void, RecordError> started = co_await stream->started();
        if (!started) {
            co_return Unexpected(started.error());
        }
        co_return std::unique_ptr<RecordStream>(std::move(stream));
    }

    std::vector<AudioSink> sinks() override { return listAll(&pa_context_get_sink_info_list, &sinkOf); }

    Expected<std::unique_ptr<PlaybackStream>, PlaybackError> play(const std::optional<std::string>& sinkName,
                                                                  AudioFormat format) override {
        const auto deadline = Clock::now() + kQueryTimeout;
        const int failure = connect(deadline);
        if (failure != PA_OK) {
            return Unexpected(
                PlaybackError{PlaybackError::Reason::serverUnreachable, failure, pa_strerror(failure)});
        }
        auto stream = std::make_unique<PulsePlaybackStream>(loop_, format);
        {
            LoopLock lock(loop_);
            stream->connect(context_, sinkName);
        }
        const auto started = stream->waitStarted(deadline);
        if (!started) {
            return Unexpected(started.error());
        }
        return std::unique_ptr<PlaybackStream>(std::move(stream));
    }

  private:
    template <class Info>
    using InfoCallback = void (*)(pa_context*, const Info*, int, void*);

    /// Every object of one kind in the server's order, through its `start` listing call; empty when the
    /// server does not answer in full within a second.
    template <class Item, class Info>
    std::vector<Item> listAll(pa_operation* (*start)(pa_context*, InfoCallback<Info>, void*),
                              Item (*convert)(const Info&)) {
        const auto deadline = Clock::now() + kQueryTimeout;
        struct Listing {
            std::vector<Item> items;
            bool complete = false;
            Wakeup* wakeup;
            Item (*convert)(const Info&);
        } listing{{}, false, &wakeup_, convert};
        const bool answered = query(deadline, [&](pa_context* context) {
            return start(
                context,
                [](pa_context*, const Info* info, int last, void* data) {
                    auto& into = *static_cast<Listing*>(data);
                    if (last == 0 && info != nullptr) {
                        into.items.push_back(into.convert(*info));
                        return;
                    }
                    into.complete = last > 0;
                    into.wakeup->notify();
                },
                &listing);
        });
        if (!answered || !listing.complete) {
            return {};
        }
        return std::move(listing.items);
    }

    /// Makes sure the connection is ready, making it again when the server went away; PA_OK or the error.
    int connect(Clock::time_point deadline) {
        std::lock_guard connecting(connecting_);
        std::uint64_t seen = wakeup_.count();
        {
            LoopLock lock(loop_);
            if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) {
                return PA_OK;
            }
            if (context_ != nullptr) {
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
                pa_context_unref(context_);
            }
            pa_proplist* properties = pa_proplist_new();
            pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Vexilo");
            pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "app.vexilo.macos");
            context_ =
                pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Vexilo", properties);
            pa_proplist_free(properties);
            pa_context_set_state_callback(
                context_, [](pa_context*, void* wakeup) { static_cast<Wakeup*>(wakeup)->notify(); },
                &wakeup_);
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
            if (!wakeup_.waitPast(seen, deadline)) {
                return PA_ERR_TIMEOUT;
            }
            seen = wakeup_.count();
        }
    }

    /// Starts an operation with `start` and waits for it until `deadline`; an operation still running then is
    /// cancelled, so its callback never runs after this returns. True when it completed.
    template <class Start>
    bool query(Clock::time_point deadline, Start start) {
        if (connect(deadline) != PA_OK) {
            return false;
        }
        std::uint64_t seen = wakeup_.count();
        pa_operation* operation = nullptr;
        {
            LoopLock lock(loop_);
            operation = start(context_);
            if (operation == nullptr) {
                return false;
            }
        }
        bool done = false;
        for (;;) {
            {
                LoopLock lock(loop_);
                if (pa_operation_get_state(operation) != PA_OPERATION_RUNNING) {
                    done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
                    pa_operation_unref(operation);
                    return done;
                }
                if (Clock::now() >= deadline) {
                    pa_operation_cancel(operation);
                    pa_operation_unref(operation);
                    return false;
                }
            }
            wakeup_.waitPast(seen, deadline);
            seen = wakeup_.count();
        }
    }

    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;  // guarded by the loop lock
    std::mutex connecting_;          // one caller (re)connects at a time
    Wakeup wakeup_;
};

}  // namespace

AudioServer& AudioServer::system() {
    // Never destroyed: its loop thread may still deliver while the process exits.
    static auto* server = new PulseAudioServer;
    return *server;
}

}  // namespace vexilo::platform::audio
