/// \file
/// The test audio server's streams and watches register themselves while they run.
#include "platform/audio/FakeAudioServer.h"

#include <algorithm>
#include <atomic>

namespace vexilo::platform::audio {

// A record stream listed in running_ for its whole lifetime. Buffers reach onBuffer_ only until
// end() is called; after that they are dropped, but the stream stays listed until destroyed.
class FakeAudioServer::Stream final : public RecordStream {
  public:
    Stream(FakeAudioServer& server, BufferHandler onBuffer)
        : server_(server), onBuffer_(std::move(onBuffer)) {
        std::lock_guard lock(server_.mutex_);
        server_.running_.push_back(this);
    }
    ~Stream() override {
        std::lock_guard lock(server_.mutex_);
        std::erase(server_.running_, this);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void deliver(const AudioBuffer& buffer) {
        if (!ended_) {
            onBuffer_(buffer);
        }
    }
    bool ended() const override { return ended_; }
    void end() { ended_ = true; }

  private:
    FakeAudioServer& server_;
    BufferHandler onBuffer_;
    // Atomic so that ended() can read it while endStreams() sets it on another thread without a
    // data race.
    std::atomic<bool> ended_ = false;
};

// Kept in monitors_ under an id rather than a pointer list, so the server can look a monitor up
// again after a handler has run and find nothing if it is gone.
class FakeAudioServer::Monitor final : public RecordStream {
  public:
    Monitor(FakeAudioServer& server, std::uint32_t sinkInput, MonitorHandlers handlers)
        : server_(server), sinkInput_(sinkInput), handlers_(std::move(handlers)) {
        std::lock_guard lock(server_.mutex_);
        // nextId_ is shared with watches and only grows, so a stale id never matches a newer
        // monitor or watch.
        id_ = ++server_.nextId_;
        server_.monitors_.emplace(id_, this);
    }
    ~Monitor() override { unregister(); }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    std::uint32_t sinkInput() const { return sinkInput_; }
    bool started() const { return started_; }
    void start() {
        started_ = true;
        if (handlers_.onStarted) {
            handlers_.onStarted();
        }
    }
    void deliver(const AudioBuffer& buffer) { handlers_.onBuffer(buffer); }
    /// The handler may destroy this stream, so it is taken out first.
    void end(const MonitorEnd& end) {
        // Unregistering first means an ended monitor is no longer counted or delivered to. Erasing
        // by id is harmless to repeat, so the later destructor call finds nothing. onEnded is
        // moved out, so a second end() would not call it again.
        unregister();
        const auto onEnded = std::move(handlers_.onEnded);
        if (onEnded) {
            onEnded(end);
        }
    }

  private:
    void unregister() {
        std::lock_guard lock(server_.mutex_);
        server_.monitors_.erase(id_);
    }

    FakeAudioServer& server_;
    std::uint32_t sinkInput_;
    MonitorHandlers handlers_;
    std::uint64_t id_ = 0;
    bool started_ = false;
};

class FakeAudioServer::Watch final : public Subscription {
  public:
    Watch(FakeAudioServer& server, SinkInputHandler onEvent) : server_(server), onEvent_(std::move(onEvent)) {
        std::lock_guard lock(server_.mutex_);
        id_ = ++server_.nextId_;
        server_.watches_.emplace(id_, this);
    }
    ~Watch() override {
        std::lock_guard lock(server_.mutex_);
        server_.watches_.erase(id_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    /// The handler may destroy this watch; it is copied out first.
    void deliver(const SinkInputEvent& event) {
        // The copy keeps the handler alive if the handler destroys this Watch, which would
        // otherwise destroy onEvent_ mid-call.
        const auto onEvent = onEvent_;
        onEvent(event);
    }

  private:
    FakeAudioServer& server_;
    SinkInputHandler onEvent_;
    std::uint64_t id_ = 0;
};

std::vector<AudioSource> FakeAudioServer::sources() {
    return sourceList;
}

std::optional<std::uint32_t> FakeAudioServer::defaultSource() {
    return defaultIndex;
}

bool FakeAudioServer::setDefaultSource(const std::string& name) {
    // Every request is recorded, including refused ones and names not in sourceList. With
    // DefaultChange::ignore the call returns true without touching defaultIndex.
    defaultRequests.push_back(name);
    const auto source = std::find_if(sourceList.begin(), sourceList.end(),
                                     [&](const auto& entry) { return entry.name == name; });
    if (defaultChange == DefaultChange::refuse || source == sourceList.end()) {
        return false;
    }
    if (defaultChange == DefaultChange::apply) {
        defaultIndex = source->index;
    }
    return true;
}

QCoro::Task<Expected<std::unique_ptr<RecordStream>, RecordError>> FakeAudioServer::record(
    std::string sourceName, AudioFormat format, BufferHandler onBuffer) {
    // The coroutine never suspends. The source and format are recorded even when the start then
    // fails.
    recordedSource = std::move(sourceName);
    recordedFormat = format;
    if (recordFailure) {
        co_return Unexpected(*recordFailure);
    }
    co_return std::unique_ptr<RecordStream>(std::make_unique<Stream>(*this, std::move(onBuffer)));
}

void FakeAudioServer::deliver(const AudioBuffer& buffer) {
    // delivery_ serialises this with the other deliveries and exclusive(). Copying running_ lets
    // the handlers run without mutex_ held.
    std::lock_guard delivering(delivery_);
    // Streams end only on the test's own thread, so the list cannot change while delivering.
    std::vector<Stream*> running;
    {
        std::lock_guard lock(mutex_);
        running = running_;
    }
    for (Stream* stream : running) {
        stream->deliver(buffer);
    }
}

void FakeAudioServer::endStreams() {
    // end() only sets a flag and calls no handler, so holding mutex_ across the loop is harmless.
    // The ended streams remain counted by runningStreams() until destroyed.
    std::lock_guard delivering(delivery_);
    std::lock_guard lock(mutex_);
    for (Stream* stream : running_) {
        stream->end();
    }
}

int FakeAudioServer::runningStreams() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(running_.size());
}

Expected<std::vector<AudioClient>, AudioServerError> FakeAudioServer::clients() {
    if (queryFailure) {
        return Unexpected(*queryFailure);
    }
    return clientList;
}

Expected<std::vector<SinkInput>, AudioServerError> FakeAudioServer::sinkInputs() {
    if (queryFailure) {
        return Unexpected(*queryFailure);
    }
    return sinkInputList;
}

Expected<std::vector<SourceOutput>, AudioServerError> FakeAudioServer::sourceOutputs(
    std::chrono::milliseconds limit) {
    // The limit is recorded before the failure check, so it is kept even for a failing query.
    sourceOutputLimit = limit;
    if (queryFailure) {
        return Unexpected(*queryFailure);
    }
    return sourceOutputList;
}

Expected<std::unique_ptr<Subscription>, AudioServerError> FakeAudioServer::watchSinkInputs(
    SinkInputHandler onEvent) {
    // No Watch is made on failure, so runningWatches() is unchanged.
    if (queryFailure) {
        return Unexpected(*queryFailure);
    }
    auto watch = std::make_unique<Watch>(*this, std::move(onEvent));
    SinkInputEvent first;
    // A refused watch is not unregistered, so later post() calls still reach it and
    // runningWatches() still counts it.
    first.kind = watchRefusal ? SinkInputEvent::Kind::refused : SinkInputEvent::Kind::listed;
    if (watchRefusal) {
        first.error = *watchRefusal;
    } else {
        first.current = sinkInputList;
    }
    std::lock_guard delivering(delivery_);
    // The first event reaches the handler before the caller receives the subscription.
    watch->deliver(first);
    return std::unique_ptr<Subscription>(std::move(watch));
}

std::unique_ptr<RecordStream> FakeAudioServer::monitor(std::uint32_t sinkInput, MonitorHandlers handlers) {
    auto stream = std::make_unique<Monitor>(*this, sinkInput, std::move(handlers));
    std::lock_guard delivering(delivery_);
    if (monitorFailure) {
        // The monitor is ended and unregistered, and its onEnded runs, yet the stream object is
        // still returned to the caller.
        stream->end(*monitorFailure);
    } else if (monitorsStartAtOnce) {
        stream->start();
    }
    return stream;
}

void FakeAudioServer::exclusive(const std::function<void()>& work) {
    // delivery_ is recursive, so work may call deliver(), post() or the other delivering methods
    // on the same thread without blocking.
    std::lock_guard delivering(delivery_);
    work();
}

void FakeAudioServer::post(const SinkInputEvent& event) {
    std::lock_guard delivering(delivery_);
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, watch] : watches_) {
            ids.push_back(id);
        }
    }
    // A handler may end other watches: each is looked up again before it is called.
    for (const std::uint64_t id : ids) {
        Watch* watch = nullptr;
        {
            std::lock_guard lock(mutex_);
            const auto found = watches_.find(id);
            watch = found == watches_.end() ? nullptr : found->second;
        }
        if (watch != nullptr) {
            watch->deliver(event);
        }
    }
}

// The same snapshot-then-lookup pattern as post(), limited to monitors of sinkInput. started() is
// not checked, so monitors still waiting to start also receive buffers.
void FakeAudioServer::deliverMonitor(std::uint32_t sinkInput, const AudioBuffer& buffer) {
    std::lock_guard delivering(delivery_);
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, monitor] : monitors_) {
            if (monitor->sinkInput() == sinkInput) {
                ids.push_back(id);
            }
        }
    }
    for (const std::uint64_t id : ids) {
        Monitor* monitor = nullptr;
        {
            std::lock_guard lock(mutex_);
            const auto found = monitors_.find(id);
            monitor = found == monitors_.end() ? nullptr : found->second;
        }
        if (monitor != nullptr) {
            monitor->deliver(buffer);
        }
    }
}

void FakeAudioServer::endMonitors(std::uint32_t sinkInput, const MonitorEnd& end) {
    std::lock_guard delivering(delivery_);
    // The search restarts after each end because a handler may destroy other monitors. Each pass
    // unregisters the monitor it found, so the loop ends. For example, with two monitors on input
    // 7, the first two passes end one each and the third finds none and returns.
    for (;;) {
        Monitor* monitor = nullptr;
        {
            std::lock_guard lock(mutex_);
            const auto found = std::find_if(monitors_.begin(), monitors_.end(), [&](auto& entry) {
                return entry.second->sinkInput() == sinkInput;
            });
            if (found == monitors_.end()) {
                return;
            }
            monitor = found->second;
        }
        monitor->end(end);
    }
}

void FakeAudioServer::startMonitors() {
    std::lock_guard delivering(delivery_);
    for (;;) {
        Monitor* waiting = nullptr;
        {
            std::lock_guard lock(mutex_);
            const auto found = std::find_if(monitors_.begin(), monitors_.end(),
                                            [](auto& entry) { return !entry.second->started(); });
            if (found == monitors_.end()) {
                return;
            }
            waiting = found->second;
        }
        // start() sets started_ before calling onStarted, so the same monitor is not found again.
        // A monitor created by a handler while monitorsStartAtOnce is false is found and started
        // within this same call.
        waiting->start();
    }
}

int FakeAudioServer::runningMonitors(std::optional<std::uint32_t> sinkInput) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(monitors_.begin(), monitors_.end(), [&](auto& entry) {
        // With no sinkInput given, every registered monitor is counted.
        return !sinkInput || entry.second->sinkInput() == *sinkInput;
    }));
}

int FakeAudioServer::runningWatches() {
    std::lock_guard lock(mutex_);
    // Counts registered watches, refused ones included.
    return static_cast<int>(watches_.size());
}

}  // namespace vexilo::platform::audio
