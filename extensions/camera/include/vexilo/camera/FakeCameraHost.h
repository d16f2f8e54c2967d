/// \file
/// A camera host for tests: it records what the streams send and pull, lets the test complete pulls, fire the
/// timers, move the clock, script registration failures and say which clients count as the main application.
#pragma once

#include <deque>
#include <mutex>
#include <set>

#include "vexilo/camera/CameraHost.h"
#include "vexilo/platform/FakeHostClock.h"

namespace vexilo::camera {

class FakeHostStream final : public HostStream {
  public:
    explicit FakeHostStream(StreamIdentity identity) : identity_(std::move(identity)) {}

    const StreamIdentity& identity() const override { return identity_; }

    void send(const SampleBuffer& sample, std::uint64_t hostTime) override;
    void consumeSampleBuffer(const CameraClient& client, PullCompletion completion) override;
    void notifyScheduledOutputChanged(std::uint64_t sequenceNumber, std::uint64_t hostTime) override;

    struct Sent {
        SampleBuffer sample;
        std::uint64_t hostTime = 0;
    };
    struct Pull {
        std::uint64_t client = 0;
        PullCompletion completion;
    };
    struct Notice {
        std::uint64_t sequenceNumber = 0;
        std::uint64_t hostTime = 0;
    };
    std::vector<Sent> sent() const;
    std::vector<Notice> notices() const;
    /// Pulls asked for and not yet completed, oldest first.
    std::size_t pendingPulls() const;
    /// The client the oldest pending pull asks.
    std::uint64_t oldestPullClient() const;
    /// Takes the oldest pending pull; the test calls its completion when it likes (or never).
    Pull takePull();

  private:
    StreamIdentity identity_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    std::deque<Pull> pulls_;
    std::vector<Notice> notices_;
};

class FakeCameraHost final : public CameraHost {
  public:
    std::unique_ptr<HostStream> createStream(const StreamIdentity& identity,
                                             CameraStreamSource& source) override;
    std::unique_ptr<HostDevice> createDevice(const DeviceIdentity& identity,
                                             CameraDeviceSource& source) override;
    Expected<void, std::string> addDevice(CameraProviderSource& provider, HostDevice& device) override;
    std::unique_ptr<CameraTimer> startTimer(CameraWorkQueue& queue, std::chrono::nanoseconds period,
                                            std::chrono::nanoseconds leeway,
                                            std::function<void()> handler) override;
    const platform::HostClock& clock() const override { return clock_; }
    bool isAuthorizedHost(const CameraClient& client) const override;

    platform::FakeHostClock& fakeClock() { return clock_; }
    /// Adding a stream (or the device) fails with this description from now on.
    void failStreams(std::string description) { streamFailure_ = std::move(description); }
    void failDevice(std::string description) { deviceFailure_ = std::move(description); }
    /// Clients that pass the main-application check.
    void authorize(std::uint64_t client) { authorized_.insert(client); }

    /// The streams created so far, by identifier; nothing for an unknown one.
    FakeHostStream* stream(const std::string& identifier);
    const DeviceIdentity& deviceIdentity() const { return deviceIdentity_; }
    /// The provider the device was added under.
    CameraProviderSource* provider() { return provider_; }

    /// Runs every running timer's handler once on its queue, as one firing; returns how many ran.
    int fireTimers();
    /// How many timers run now, and the period of the last one started.
    int runningTimers() const;
    std::chrono::nanoseconds lastPeriod() const { return lastPeriod_; }

    struct TimerEntry;

  private:
    platform::FakeHostClock clock_;
    std::optional<std::string> streamFailure_;
    std::optional<std::string> deviceFailure_;
    std::set<std::uint64_t> authorized_;
    std::vector<FakeHostStream*> streams_;
    DeviceIdentity deviceIdentity_;
    CameraProviderSource* provider_ = nullptr;
    std::vector<std::shared_ptr<TimerEntry>> timers_;
    std::chrono::nanoseconds lastPeriod_{0};
};

}  // namespace vexilo::camera
