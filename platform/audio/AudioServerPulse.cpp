/// \file
/// The audio server's input devices and record streams over libpulse. Queries wait at most a second on the
/// caller's thread; a record stream's start is awaited and resumes the caller on its own thread.
#include <QCoroFuture>
#include <QPromise>
#include <atomic>

#include "platform/audio/PulseAudioServer.h"

namespace vexilo::platform::audio::pulse {
namespace {

// The checks run in order, so a sink's monitor or a node whose media.class ends in "/Virtual"
// counts as virtual even if it also looks like a filter; a "filter" device class or a master
// device property makes it an aggregate, and anything else is a device.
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

// A null name or description becomes an empty string; the format is always float32 at the device's
// rate and channel count, whatever sample type the device itself uses.
AudioSource sourceOf(const pa_source_info& info) {
    return {info.index,
            info.name != nullptr ? info.name : "",
            info.description != nullptr ? info.description : "",
            transportOf(info),
            {SampleType::float32, static_cast<double>(info.sample_spec.rate), info.sample_spec.channels}};
}

/// A record stream and its start: its callbacks run on the loop thread with the loop lock held.
class PulseRecordStream final : public RecordStream {
  public:
    // The promise starts at once, so a failure settled inside connect, before record awaits, still
    // lands in a running future.
    PulseRecordStream(pa_threaded_mainloop* loop, AudioFormat format, AudioServer::BufferHandler onBuffer)
        : loop_(loop), format_(format), onBuffer_(std::move(onBuffer)) {
        started_.start();
    }

    // Taking the loop lock keeps the stream's callbacks, which run with that lock held, from
    // touching this object while the stream is released.
    ~PulseRecordStream() override {
        LoopLock lock(loop_);
        releaseStream(stream_);
    }

    /// Creates and connects the stream; call with the loop lock held. Failures settle the start at once.
    void connect(pa_context* context, const std::string& sourceName) {
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sampleRate),
                                          static_cast<std::uint8_t>(format_.channels)};
        // Failing here is one of the two ways connect settles the start at once.
        stream_ = pa_stream_new(context, "Microphone", &sampleFormat, nullptr);
        if (stream_ == nullptr) {
            settleFailure(context);
            return;
        }
        // The callbacks carry `this`, so the object must outlive the stream; the destructor
        // releases the stream under the lock.
        pa_stream_set_state_callback(stream_, &PulseRecordStream::stateChanged, this);
        pa_stream_set_read_callback(stream_, &PulseRecordStream::readable, this);
        // The fragment is kFragmentFrames frames in bytes; with PA_STREAM_ADJUST_LATENCY the
        // server sizes its read fragments from it, while the four other fields, set to -1, are
        // left to the server.
        const auto fragment = static_cast<std::uint32_t>(kFragmentFrames * format_.bytesPerFrame());
        const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                        static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                        fragment};
        // Never moved to another source: a rescue could land on a monitor, which must never be captured.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        // A negative result settles the failure now; otherwise the outcome arrives later through
        // stateChanged.
        if (pa_stream_connect_record(stream_, sourceName.c_str(), &attributes, flags) < 0) {
            settleFailure(context);
        }
    }

    QFuture<Expected<void, RecordError>> started() { return started_.future(); }
    bool ended() const override { return ended_; }

  private:
    // READY settles success. On FAILED or TERMINATED, ended_ becomes true only if the start was
    // already settled, so a failure during the start is reported through the start's outcome and
    // not through ended(); once settled, the settleFailure that follows does nothing.
    static void stateChanged(pa_stream* stream, void* self) {
        auto& owner = *static_cast<PulseRecordStream*>(self);
        switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY:
                owner.settle(Expected<void, RecordError>{});
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                owner.ended_ = owner.settled_;
                owner.settleFailure(pa_stream_get_context(stream));
                break;
            default:
                break;
        }
    }

    // The byte count is ignored; deliverReadable works from the stream itself.
    static void readable(pa_stream* stream, std::size_t, void* self) {
        auto& owner = *static_cast<PulseRecordStream*>(self);
        deliverReadable(stream, owner.format_, owner.onBuffer_);
    }

    // A context that is no longer ready means the server was lost; PA_ERR_ACCESS means permission
    // was refused; any other error counts as a refusal.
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

    // The first outcome wins and later ones are dropped, so the promise gets exactly one result.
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
    bool settled_ = false;             // touched with the loop lock held
    std::atomic<bool> ended_ = false;  // set on the loop thread once a started stream fails
};

}  // namespace

// A failed or timed-out query gives an empty list, as the interface promises.
std::vector<AudioSource> PulseAudioServer::sources() {
    auto listed = list<pa_source_info, AudioSource, sourceOf>(connection_, Clock::now() + kQueryTimeout,
                                                              &pa_context_get_source_info_list);
    return listed ? std::move(*listed) : std::vector<AudioSource>{};
}

std::optional<std::uint32_t> PulseAudioServer::defaultSource() {
    // Both queries share one deadline, so the whole lookup waits at most one timeout in total.
    const auto deadline = Clock::now() + kQueryTimeout;
    struct Answer {
        std::string name;
        std::optional<std::uint32_t> index;
        Wakeup* wakeup;
    } answer{{}, std::nullopt, &connection_.wakeup()};
    const int named = connection_.query(deadline, [&](pa_context* context) {
        return pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto& into = *static_cast<Answer*>(data);
                // A missing answer or an unset default leaves the name empty, which ends the
                // lookup with no source.
                if (info != nullptr && info->default_source_name != nullptr) {
                    into.name = info->default_source_name;
                }
                into.wakeup->notify();
            },
            &answer);
    });
    if (named != PA_OK || answer.name.empty()) {
        return std::nullopt;
    }
    const int found = connection_.query(deadline, [&](pa_context* context) {
        return pa_context_get_source_info_by_name(
            context, answer.name.c_str(),
            [](pa_context*, const pa_source_info* info, int last, void* data) {
                auto& into = *static_cast<Answer*>(data);
                // The callback runs once for each matching source and then once more with `last`
                // set; the index is recorded on an entry, and the wakeup comes only at the end.
                if (last == 0 && info != nullptr) {
                    into.index = info->index;
                    return;
                }
                into.wakeup->notify();
            },
            &answer);
    });
    // An unknown source name leaves the index empty even when the query itself succeeded.
    return found == PA_OK ? answer.index : std::nullopt;
}

bool PulseAudioServer::setDefaultSource(const std::string& name) {
    struct Answer {
        bool accepted = false;
        Wakeup* wakeup;
    } answer{false, &connection_.wakeup()};
    const int set = connection_.query(Clock::now() + kQueryTimeout, [&](pa_context* context) {
        return pa_context_set_default_source(
            context, name.c_str(),
            [](pa_context*, int success, void* data) {
                auto& into = *static_cast<Answer*>(data);
                into.accepted = success != 0;
                into.wakeup->notify();
            },
            &answer);
    });
    // The result is true only when the query completed in time and the server reported success.
    return set == PA_OK && answer.accepted;
}

QCoro::Task<Expected<std::unique_ptr<RecordStream>, RecordError>> PulseAudioServer::record(
    std::string sourceName, AudioFormat format, BufferHandler onBuffer) {
    // The stream is made before connecting, so its promise exists before any callback can settle
    // it.
    auto stream = std::make_unique<PulseRecordStream>(connection_.loop(), format, std::move(onBuffer));
    {
        // If the server cannot be reached, the method gives up with serverLost before any stream
        // is created on the server.
        const int failure = connection_.connect(Clock::now() + kQueryTimeout);
        if (failure != PA_OK) {
            co_return Unexpected(RecordError{RecordError::Reason::serverLost, serverError(failure)});
        }
        // The lock is scoped to this block so that it is released before the await, letting the
        // loop thread run the state callback that settles the start.
        LoopLock lock(connection_.loop());
        stream->connect(connection_.context(), sourceName);
    }
    const Expected<void, RecordError> started = co_await stream->started();
    if (!started) {
        // On a failed start, the stream is destroyed on return, which releases its server stream
        // under the lock.
        co_return Unexpected(started.error());
    }
    co_return std::unique_ptr<RecordStream>(std::move(stream));
}

}  // namespace vexilo::platform::audio::pulse

namespace vexilo::platform::audio {

AudioServer& AudioServer::system() {
    // Never destroyed: its loop thread may still deliver while the process exits.
    static auto* server = new pulse::PulseAudioServer;
    return *server;
}

}  // namespace vexilo::platform::audio
