/// \file
/// A host for driver tests: storage in memory, every notification recorded, a host clock the test moves,
/// and deferred calls that run when the clock passes their time. It resets the driver to use these.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DriverSeams.h"
#include "vexilo/microphone/DriverInterface.h"
#include "vexilo/platform/FakeHostClock.h"

namespace vexilo::microphone::testing {

struct Notification {
    AudioObjectID object = 0;
    std::vector<FourCharCode> selectors;

    bool operator==(const Notification&) const = default;
};

class FakeHost : public AudioServerPlugInHostInterface, DeferredCalls, DriverDiagnostics {
  public:
    /// Resets the driver onto this host's seams; `ringPath` is the ring it maps at Initialize, `iconFile` the
    /// device icon it offers.
    explicit FakeHost(std::string ringPath = "/nonexistent/audio.ring", std::filesystem::path iconFile = {});
    ~FakeHost() override;
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    /// The driver reference from the factory and QueryInterface, as a host gets it.
    AudioServerPlugInDriverRef driver() const { return driver_; }
    const AudioServerPlugInDriverInterface& calls() const { return **driver_; }
    /// Initialize with this host.
    OSStatus initialize();

    platform::FakeHostClock& clock() { return clock_; }
    /// Moves the clock and runs the deferred calls that fall due, in time order.
    void advance(std::uint64_t ticks);

    /// Storage: the stored values own one reference each.
    void store(const std::string& key, PropertyObjectRef adopted);
    PropertyObjectRef stored(const std::string& key) const;

    /// Notifications so far, and taking them (leaving none).
    std::vector<Notification> takeNotifications();
    std::vector<std::string> notices() const;
    std::vector<std::string> diagnostics() const;

    void after(std::uint64_t delayHostTicks, std::function<void()> call) override;
    void notice(std::string_view line) override;
    void diagnostic(std::string_view line) override;

  private:
    AudioServerPlugInDriverRef driver_ = nullptr;
    platform::FakeHostClock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, PropertyObjectHandle> storage_;
    std::vector<Notification> notifications_;
    std::multimap<std::uint64_t, std::function<void()>> deferred_;
    std::vector<std::string> notices_;
    std::vector<std::string> diagnostics_;
};

}  // namespace vexilo::microphone::testing
