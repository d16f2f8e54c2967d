/// \file
/// The recording camera host of the tests.
#include "vexilo/camera/FakeCameraHost.h"

#include <algorithm>
#include <atomic>
#include <cassert>

#include "vexilo/camera/CameraWorkQueue.h"

namespace vexilo::camera {

// Shared between the host's list and the FakeTimer that owns its lifetime. `running` is atomic
// because fireTimers reads it on the queue threads while a timer may be destroyed on another.
struct FakeCameraHost::TimerEntry {
    CameraWorkQueue* queue = nullptr;
    std::function<void()> handler;
    std::atomic<bool> running{true};
};

namespace {

class FakeTimer final : public CameraTimer {
  public:
    explicit FakeTimer(std::shared_ptr<FakeCameraHost::TimerEntry> entry) : entry_(std::move(entry)) {}
    // Only marks the entry stopped; fireTimers removes it from the list on its next call.
    ~FakeTimer() override { entry_->running = false; }

  private:
    std::shared_ptr<FakeCameraHost::TimerEntry> entry_;
};

class FakeHostDevice final : public HostDevice {
  public:
    explicit FakeHostDevice(const std::optional<std::string>& failure) : failure_(failure) {}
    Expected<void, std::string> addStream(HostStream&) override {
        if (failure_) {
            return Unexpected(*failure_);
        }
        return {};
    }

  private:
    // A reference to the host's stream-failure setting, so a failure set after the device is made
    // still applies. The host must outlive the device.
    const std::optional<std::string>& failure_;
};

}  // namespace

void FakeHostStream::send(const SampleBuffer& sample, std::uint64_t hostTime) {
    std::lock_guard guard(mutex_);
    sent_.push_back({sample, hostTime});
}

void FakeHostStream::consumeSampleBuffer(const CameraClient& client, PullCompletion completion) {
    std::lock_guard guard(mutex_);
    // Pulls are queued in arrival order and left waiting until a test takes them.
    pulls_.push_back({client.id, std::move(completion)});
}

void FakeHostStream::notifyScheduledOutputChanged(std::uint64_t sequenceNumber, std::uint64_t hostTime) {
    std::lock_guard guard(mutex_);
    notices_.push_back({sequenceNumber, hostTime});
}

std::vector<FakeHostStream::Sent> FakeHostStream::sent() const {
    std::lock_guard guard(mutex_);
    return sent_;
}

std::vector<FakeHostStream::Notice> FakeHostStream::notices() const {
    std::lock_guard guard(mutex_);
    return notices_;
}

std::size_t FakeHostStream::pendingPulls() const {
    std::lock_guard guard(mutex_);
    return pulls_.size();
}

std::uint64_t FakeHostStream::oldestPullClient() const {
    std::lock_guard guard(mutex_);
    assert(!pulls_.empty() && "no pull pending");
    return pulls_.front().client;
}

// Hands out pulls first-in, first-out; calling it with none pending trips the assert.
FakeHostStream::Pull FakeHostStream::takePull() {
    std::lock_guard guard(mutex_);
    assert(!pulls_.empty() && "no pull pending");
    Pull pull = std::move(pulls_.front());
    pulls_.pop_front();
    return pull;
}

std::unique_ptr<HostStream> FakeCameraHost::createStream(const StreamIdentity& identity,
                                                         CameraStreamSource&) {
    // The caller owns the stream; the host keeps only a raw pointer for lookup by identifier.
    auto stream = std::make_unique<FakeHostStream>(identity);
    streams_.push_back(stream.get());
    return stream;
}

std::unique_ptr<HostDevice> FakeCameraHost::createDevice(const DeviceIdentity& identity,
                                                         CameraDeviceSource&) {
    deviceIdentity_ = identity;
    return std::make_unique<FakeHostDevice>(streamFailure_);
}

Expected<void, std::string> FakeCameraHost::addDevice(CameraProviderSource& provider, HostDevice&) {
    if (deviceFailure_) {
        return Unexpected(*deviceFailure_);
    }
    // The provider is remembered only when registration succeeds.
    provider_ = &provider;
    return {};
}

std::unique_ptr<CameraTimer> FakeCameraHost::startTimer(CameraWorkQueue& queue,
                                                        std::chrono::nanoseconds period,
                                                        std::chrono::nanoseconds,
                                                        std::function<void()> handler) {
    auto entry = std::make_shared<TimerEntry>();
    entry->queue = &queue;
    entry->handler = std::move(handler);
    timers_.push_back(entry);
    // The leeway is ignored. Only the most recent timer's period is recorded.
    lastPeriod_ = period;
    return std::make_unique<FakeTimer>(entry);
}

bool FakeCameraHost::isAuthorizedHost(const CameraClient& client) const {
    return authorized_.contains(client.id);
}

FakeHostStream* FakeCameraHost::stream(const std::string& identifier) {
    const auto found = std::find_if(streams_.begin(), streams_.end(), [&](FakeHostStream* stream) {
        return stream->identity().identifier == identifier;
    });
    return found == streams_.end() ? nullptr : *found;
}

int FakeCameraHost::fireTimers() {
    // Entries are read on the firing thread and the queues' threads; a timer cancelled on its queue during
    // this firing is skipped after.
    std::erase_if(timers_, [](const auto& entry) { return !entry->running; });
    // Iterates over a copy, so a handler that starts a new timer cannot invalidate the loop.
    const auto firing = timers_;
    int count = 0;
    for (const auto& entry : firing) {
        // run waits for the handler, so count is final when the loop ends. Example: with three
        // timers where the first handler destroys the third, the third is skipped and 2 is
        // returned.
        entry->queue->run([&entry, &count] {
            if (entry->running) {
                entry->handler();
                ++count;
            }
        });
    }
    return count;
}

int FakeCameraHost::runningTimers() const {
    // May count entries not yet erased, but only those whose timer is still alive.
    return static_cast<int>(std::count_if(timers_.begin(), timers_.end(),
                                          [](const auto& entry) { return entry->running.load(); }));
}

}  // namespace vexilo::camera
