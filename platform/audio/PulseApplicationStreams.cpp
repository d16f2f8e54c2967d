/// \file
/// Other applications' streams over libpulse: the client, playback and recording stream lists, the watch of
/// the playback streams and the monitor stream of one of them. Watch events and monitor outcomes arrive on
/// the loop thread with the loop lock held; every request made there is answered later, never waited for.
#include <algorithm>
#include <charconv>
#include <memory>

#include "platform/audio/PulseAudioServer.h"

namespace vexilo::platform::audio::pulse {
namespace {

std::optional<std::string> text(const pa_proplist* properties, const char* key) {
    const auto value = property(properties, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

ApplicationProperties applicationOf(const pa_proplist* properties) {
    ApplicationProperties application{text(properties, PA_PROP_APPLICATION_ID),
                                      text(properties, PA_PROP_APPLICATION_PROCESS_BINARY),
                                      text(properties, PA_PROP_APPLICATION_NAME), std::nullopt};
    if (const auto id = property(properties, PA_PROP_APPLICATION_PROCESS_ID)) {
        std::int64_t pid = 0;
        const auto [end, error] = std::from_chars(id->data(), id->data() + id->size(), pid);
        if (error == std::errc() && end == id->data() + id->size()) {
            application.processId = pid;
        }
    }
    return application;
}

AudioClient clientOf(const pa_client_info& info) {
    return {info.index, applicationOf(info.proplist)};
}

SinkInput sinkInputOf(const pa_sink_input_info& info) {
    return {info.index, info.sink, applicationOf(info.proplist),
            info.format == nullptr || pa_format_info_is_pcm(info.format) != 0};
}

SourceOutput sourceOutputOf(const pa_source_output_info& info) {
    return {info.index, applicationOf(info.proplist), info.corked != 0};
}

/// Frees a request's data once its operation has finished or was cancelled (the connection ended), whether
/// or not its callback ran.
template <class Data>
void releaseWhenFinished(pa_operation* operation, Data* data) {
    if (operation == nullptr) {
        delete data;
        return;
    }
    pa_operation_set_state_callback(
        operation,
        [](pa_operation* finished, void* userdata) {
            if (pa_operation_get_state(finished) != PA_OPERATION_RUNNING) {
                pa_operation_set_state_callback(finished, nullptr, nullptr);
                delete static_cast<Data*>(userdata);
            }
        },
        data);
    pa_operation_unref(operation);
}

}  // namespace

/// A watch's state, shared with its requests still in flight; touched with the loop lock held.
struct SinkInputWatchState : std::enable_shared_from_this<SinkInputWatchState> {
    SinkInputWatchState(PulseConnection& connection, AudioServer::SinkInputHandler onEvent)
        : connection(connection), onEvent(std::move(onEvent)) {}

    /// Hands `event` on unless the watch ended; an event that ends it (refused, lost) ends it first.
    void deliver(const SinkInputEvent& event) {
        if (ended) {
            return;
        }
        if (event.kind == SinkInputEvent::Kind::refused || event.kind == SinkInputEvent::Kind::lost) {
            end();
        }
        // The handler may destroy the watch; this state and the handler live on until it returns.
        const auto keep = shared_from_this();
        onEvent(event);
    }

    void end() {
        ended = true;
        if (lossListener != 0) {
            connection.removeLossListener(lossListener);
            lossListener = 0;
        }
    }

    /// Asks for the playback stream `index` and reports it as `kind`, or as removed when it is gone.
    void requestSinkInput(pa_context* context, std::uint32_t index, SinkInputEvent::Kind kind) {
        struct Request {
            std::shared_ptr<SinkInputWatchState> watch;
            SinkInputEvent::Kind kind;
            std::uint32_t index;
            bool answered = false;
        };
        auto* request = new Request{shared_from_this(), kind, index};
        pa_operation* operation = pa_context_get_sink_input_info(
            context, index,
            [](pa_context*, const pa_sink_input_info* info, int last, void* data) {
                auto& asked = *static_cast<Request*>(data);
                if (asked.answered) {
                    return;
                }
                asked.answered = true;
                SinkInputEvent event;
                event.kind = SinkInputEvent::Kind::removed;
                event.sinkInput.index = asked.index;
                if (last == 0 && info != nullptr) {
                    event.kind = asked.kind;
                    event.sinkInput = sinkInputOf(*info);
                }
                asked.watch->deliver(event);
            },
            request);
        releaseWhenFinished(operation, request);
    }

    PulseConnection& connection;
    AudioServer::SinkInputHandler onEvent;
    bool subscribed = false;  // events count from the server's acceptance on
    bool ended = false;
    std::uint64_t lossListener = 0;
};

namespace {

/// Every watch of the process; the context has one event callback for all of them. Touched with the loop
/// lock held.
std::vector<std::weak_ptr<SinkInputWatchState>>& watches() {
    static auto* all = new std::vector<std::weak_ptr<SinkInputWatchState>>;
    return *all;
}

void sinkInputEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void*) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
        return;
    }
    const auto operation = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    const auto kind = operation == PA_SUBSCRIPTION_EVENT_NEW      ? SinkInputEvent::Kind::added
                      : operation == PA_SUBSCRIPTION_EVENT_CHANGE ? SinkInputEvent::Kind::changed
                                                                  : SinkInputEvent::Kind::removed;
    auto& all = watches();
    std::erase_if(all, [](auto& watch) {
        const auto state = watch.lock();
        return !state || state->ended;
    });
    for (const auto& watch : std::vector(all)) {
        const auto state = watch.lock();
        if (state && state->subscribed && !state->ended) {
            // Asked even for a removal, so every event reaches the watch in the order of the server's
            // answers, after the first listing.
            state->requestSinkInput(context, index, kind);
        }
    }
}

class PulseSinkInputWatch final : public Subscription {
  public:
    PulseSinkInputWatch(pa_threaded_mainloop* loop, std::shared_ptr<SinkInputWatchState> state)
        : loop_(loop), state_(std::move(state)) {}
    ~PulseSinkInputWatch() override {
        LoopLock lock(loop_);
        state_->end();
    }
    PulseSinkInputWatch(const PulseSinkInputWatch&) = delete;
    PulseSinkInputWatch& operator=(const PulseSinkInputWatch&) = delete;

  private:
    pa_threaded_mainloop* loop_;
    std::shared_ptr<SinkInputWatchState> state_;
};

/// Subscribes the context to playback stream events for `state`; when the server accepts, lists the streams
/// playing now. With the loop lock held.
void subscribe(pa_context* context, const std::shared_ptr<SinkInputWatchState>& state) {
    struct Request {
        std::shared_ptr<SinkInputWatchState> watch;
    };
    pa_context_set_subscribe_callback(context, &sinkInputEvent, nullptr);
    auto* request = new Request{state};
    pa_operation* operation = pa_context_subscribe(
        context, PA_SUBSCRIPTION_MASK_SINK_INPUT,
        [](pa_context* subscribed, int success, void* data) {
            auto& watch = *static_cast<Request*>(data)->watch;
            if (watch.ended) {
                return;
            }
            if (success == 0) {
                SinkInputEvent refused;
                refused.kind = SinkInputEvent::Kind::refused;
                refused.error = serverError(pa_context_errno(subscribed));
                watch.deliver(refused);
                return;
            }
            watch.subscribed = true;
            struct Current {
                std::shared_ptr<SinkInputWatchState> watch;
                std::vector<SinkInput> items;
            };
            auto* current = new Current{watch.shared_from_this(), {}};
            pa_operation* listing = pa_context_get_sink_input_info_list(
                subscribed,
                [](pa_context* listed, const pa_sink_input_info* info, int last, void* userdata) {
                    auto& into = *static_cast<Current*>(userdata);
                    if (last == 0 && info != nullptr) {
                        into.items.push_back(sinkInputOf(*info));
                        return;
                    }
                    SinkInputEvent event;
                    event.kind = last > 0 ? SinkInputEvent::Kind::listed : SinkInputEvent::Kind::refused;
                    event.current = std::move(into.items);
                    if (last < 0) {
                        event.error = serverError(pa_context_errno(listed));
                    }
                    into.watch->deliver(event);
                },
                current);
            releaseWhenFinished(listing, current);
        },
        request);
    if (operation == nullptr) {
        SinkInputEvent refused;
        refused.kind = SinkInputEvent::Kind::refused;
        refused.error = serverError(pa_context_errno(context));
        delete request;
        state->deliver(refused);
        return;
    }
    releaseWhenFinished(operation, request);
}

/// A record stream on the monitor of one playback stream's sink; its callbacks run on the loop thread.
class PulseMonitorStream final : public RecordStream {
  public:
    PulseMonitorStream(pa_threaded_mainloop* loop, AudioServer::MonitorHandlers handlers)
        : loop_(loop), handlers_(std::move(handlers)) {}

    ~PulseMonitorStream() override {
        LoopLock lock(loop_);
        releaseStream(stream_);
    }
    PulseMonitorStream(const PulseMonitorStream&) = delete;
    PulseMonitorStream& operator=(const PulseMonitorStream&) = delete;

    /// Creates and connects the stream; with the loop lock held. A failure ends it at once.
    void connect(pa_context* context, std::uint32_t sinkInput) {
        if (context == nullptr || pa_context_get_state(context) != PA_CONTEXT_READY) {
            report({MonitorEnd::Reason::serverLost,
                    serverError(context != nullptr ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED)});
            return;
        }
        // A placeholder format: the server fixes the rate and channels to the sink's, keeping float32.
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, 48000, 2};
        stream_ = pa_stream_new(context, "Call audio", &sampleFormat, nullptr);
        if (stream_ == nullptr || pa_stream_set_monitor_stream(stream_, sinkInput) < 0) {
            end(context);
            return;
        }
        pa_stream_set_state_callback(stream_, &PulseMonitorStream::stateChanged, this);
        pa_stream_set_read_callback(stream_, &PulseMonitorStream::readable, this);
        const pa_buffer_attr attributes{
            static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
            static_cast<std::uint32_t>(-1),
            static_cast<std::uint32_t>(kFragmentFrames * pa_frame_size(&sampleFormat))};
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS |
                                                          PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        // No source named: the server takes the monitor of the sink the playback stream plays on.
        if (pa_stream_connect_record(stream_, nullptr, &attributes, flags) < 0) {
            end(context);
        }
    }

  private:
    static void stateChanged(pa_stream* stream, void* self) {
        auto& owner = *static_cast<PulseMonitorStream*>(self);
        switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY: {
                const pa_sample_spec* delivered = pa_stream_get_sample_spec(stream);
                owner.format_ = {SampleType::float32, static_cast<double>(delivered->rate),
                                 delivered->channels};
                if (owner.handlers_.onStarted) {
                    owner.handlers_.onStarted();
                }
                break;
            }
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                owner.end(pa_stream_get_context(stream));  // the owner may be gone after this
                break;
            default:
                break;
        }
    }

    static void readable(pa_stream* stream, std::size_t, void* self) {
        auto& owner = *static_cast<PulseMonitorStream*>(self);
        deliverReadable(stream, owner.format_, owner.handlers_.onBuffer);
    }

    /// Reports why the stream ended, from the context's error.
    void end(pa_context* context) {
        const int code = pa_context_errno(context);
        MonitorEnd end{MonitorEnd::Reason::failed, serverError(code)};
        if (pa_context_get_state(context) != PA_CONTEXT_READY) {
            end.reason = MonitorEnd::Reason::serverLost;
        } else if (code == PA_ERR_KILLED || code == PA_ERR_NOENTITY) {
            end.reason = MonitorEnd::Reason::sinkInputGone;
        }
        report(end);
    }

    /// Reports the end once; the handler may destroy this stream, so nothing of it is touched afterwards.
    void report(const MonitorEnd& end) {
        if (ended_) {
            return;
        }
        ended_ = true;
        const auto onEnded = std::move(handlers_.onEnded);
        if (onEnded) {
            onEnded(end);
        }
    }

    pa_threaded_mainloop* loop_;
    AudioServer::MonitorHandlers handlers_;
    pa_stream* stream_ = nullptr;
    AudioFormat format_;  // known once the stream is ready
    bool ended_ = false;  // touched with the loop lock held
};

}  // namespace

Expected<std::vector<AudioClient>, AudioServerError> PulseAudioServer::clients() {
    return list<pa_client_info, AudioClient, clientOf>(connection_, Clock::now() + kQueryTimeout,
                                                       &pa_context_get_client_info_list);
}

Expected<std::vector<SinkInput>, AudioServerError> PulseAudioServer::sinkInputs() {
    return list<pa_sink_input_info, SinkInput, sinkInputOf>(connection_, Clock::now() + kQueryTimeout,
                                                            &pa_context_get_sink_input_info_list);
}

Expected<std::vector<SourceOutput>, AudioServerError> PulseAudioServer::sourceOutputs(
    std::chrono::milliseconds limit) {
    return list<pa_source_output_info, SourceOutput, sourceOutputOf>(connection_, Clock::now() + limit,
                                                                     &pa_context_get_source_output_info_list);
}

Expected<std::unique_ptr<Subscription>, AudioServerError> PulseAudioServer::watchSinkInputs(
    SinkInputHandler onEvent) {
    if (const int failure = connection_.connect(Clock::now() + kQueryTimeout); failure != PA_OK) {
        return Unexpected(serverError(failure));
    }
    auto state = std::make_shared<SinkInputWatchState>(connection_, std::move(onEvent));
    LoopLock lock(connection_.loop());
    pa_context* context = connection_.context();
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        return Unexpected(serverError(pa_context_errno(context)));
    }
    std::weak_ptr<SinkInputWatchState> weak = state;
    state->lossListener = connection_.addLossListener([weak](const AudioServerError& error) {
        if (const auto watch = weak.lock()) {
            watch->lossListener = 0;  // already removed by the connection
            SinkInputEvent lost;
            lost.kind = SinkInputEvent::Kind::lost;
            lost.error = error;
            watch->deliver(lost);
        }
    });
    watches().push_back(state);
    auto watch = std::make_unique<PulseSinkInputWatch>(connection_.loop(), state);
    subscribe(context, state);
    return std::unique_ptr<Subscription>(std::move(watch));
}

std::unique_ptr<RecordStream> PulseAudioServer::monitor(std::uint32_t sinkInput, MonitorHandlers handlers) {
    if (pa_threaded_mainloop_in_thread(connection_.loop()) == 0) {
        connection_.connect(Clock::now() + kQueryTimeout);  // a failure shows in the context's state below
    }
    auto stream = std::make_unique<PulseMonitorStream>(connection_.loop(), std::move(handlers));
    LoopLock lock(connection_.loop());
    stream->connect(connection_.context(), sinkInput);
    return stream;
}

void PulseAudioServer::exclusive(const std::function<void()>& work) {
    LoopLock lock(connection_.loop());
    work();
}

}  // namespace vexilo::platform::audio::pulse
