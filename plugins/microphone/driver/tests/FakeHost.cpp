/// \file
/// The fake host's operations as the driver calls them.
#include "FakeHost.h"

namespace vexilo::microphone::testing {
namespace {

// Recovers the FakeHost from the host reference the driver passes back to each callback. This
// holds because initialize() hands the driver `this`.
const FakeHost& hostOf(AudioServerPlugInHostRef host) {
    return *static_cast<const FakeHost*>(host);
}

// Gives the writing callbacks a mutable host through the same cast as hostOf.
FakeHost& mutableHostOf(AudioServerPlugInHostRef host) {
    return const_cast<FakeHost&>(hostOf(host));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

}  // namespace

FakeHost::FakeHost(std::string ringPath, std::filesystem::path iconFile) : AudioServerPlugInHostInterface{} {
    // Each call records one Notification that keeps the object and the selectors in call order,
    // and drops scope and element. A count of zero still records a notification with no selectors.
    // The list is built before the lock is taken, so only the push happens under it.
    propertiesChanged = [](AudioServerPlugInHostRef host, AudioObjectID object, std::uint32_t count,
                           const AudioObjectPropertyAddress* addresses) -> OSStatus {
        FakeHost& self = mutableHostOf(host);
        Notification notification{object, {}};
        for (std::uint32_t i = 0; i < count; ++i) {
            notification.selectors.push_back(addresses[i].selector);
        }
        const std::lock_guard lock(self.mutex_);
        self.notifications_.push_back(std::move(notification));
        return kAudioHardwareNoError;
    };
    // Each copy hands the driver a reference retained from the stored value, while storage keeps
    // its own. For a key never stored, `stored` gives nullptr.
    copyFromStorage = [](AudioServerPlugInHostRef host, PropertyObjectRef key,
                         PropertyObjectRef* out) -> OSStatus {
        *out = retainObject(hostOf(host).stored(std::string(textOf(key))));
        return kAudioHardwareNoError;
    };
    writeToStorage = [](AudioServerPlugInHostRef host, PropertyObjectRef key,
                        PropertyObjectRef data) -> OSStatus {
        // Retains `data` because store adopts the reference it gets, so storage owns one
        // independent of the driver's.
        mutableHostOf(host).store(std::string(textOf(key)), retainObject(data));
        return kAudioHardwareNoError;
    };
    deleteFromStorage = [](AudioServerPlugInHostRef host, PropertyObjectRef key) -> OSStatus {
        FakeHost& self = mutableHostOf(host);
        const std::lock_guard lock(self.mutex_);
        // Erasing a key that is absent leaves storage unchanged and still reports success.
        self.storage_.erase(std::string(textOf(key)));
        return kAudioHardwareNoError;
    };
    requestDeviceConfigurationChange = [](AudioServerPlugInHostRef, AudioObjectID, std::uint64_t,
                                          void*) -> OSStatus { return kAudioHardwareNoError; };
    // Routes the driver's clock, deferred calls and diagnostics to this host. The reset has to
    // come before the factory call so the driver is created on these seams.
    DriverSeams seams;
    seams.clock = &clock_;
    seams.deferred = this;
    seams.diagnostics = this;
    seams.ringPath = std::move(ringPath);
    seams.iconFile = std::move(iconFile);
    vexilo::microphone::testing::resetDriverForTesting(std::move(seams));
    void* reference = VexiloMicrophone_Create(nullptr, kAudioServerPlugInTypeUUID);
    driver_ = static_cast<AudioServerPlugInDriverRef>(reference);
}

// Puts the system seams back so the driver stops referring to this host once it is destroyed.
FakeHost::~FakeHost() {
    vexilo::microphone::testing::resetDriverForTesting(systemSeams());
}

OSStatus FakeHost::initialize() {
    return calls().initialize(driver_, this);
}

// The clock moves first, then due calls run one at a time. Each call is taken out under the lock
// and run outside it, so it can schedule more through after(). Any of those due by now run in the
// same advance. Equal due times run in the order they were scheduled, because a multimap inserts
// at the end of an equal range.
void FakeHost::advance(std::uint64_t ticks) {
    clock_.advance(ticks);
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard lock(mutex_);
            const auto next = deferred_.begin();
            if (next == deferred_.end() || next->first > clock_.now()) {
                return;
            }
            call = std::move(next->second);
            deferred_.erase(next);
        }
        call();
    }
}

void FakeHost::store(const std::string& key, PropertyObjectRef adopted) {
    const std::lock_guard lock(mutex_);
    // Replaces any earlier value for the key. The handle takes over the adopted reference.
    storage_[key] = PropertyObjectHandle(adopted);
}

PropertyObjectRef FakeHost::stored(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const auto found = storage_.find(key);
    // The reference comes back without a retain, and is null for a missing key.
    return found == storage_.end() ? nullptr : found->second.get();
}

std::vector<Notification> FakeHost::takeNotifications() {
    const std::lock_guard lock(mutex_);
    // Leaves the recorded list empty, so each notification is taken once.
    return std::exchange(notifications_, {});
}

std::vector<std::string> FakeHost::notices() const {
    const std::lock_guard lock(mutex_);
    return notices_;
}

std::vector<std::string> FakeHost::diagnostics() const {
    const std::lock_guard lock(mutex_);
    return diagnostics_;
}

void FakeHost::after(std::uint64_t delayHostTicks, std::function<void()> call) {
    const std::lock_guard lock(mutex_);
    // The due time is the clock's current reading plus the delay. advance() runs the call once the
    // clock reaches it.
    deferred_.emplace(clock_.now() + delayHostTicks, std::move(call));
}

void FakeHost::notice(std::string_view line) {
    const std::lock_guard lock(mutex_);
    notices_.emplace_back(line);
}

void FakeHost::diagnostic(std::string_view line) {
    const std::lock_guard lock(mutex_);
    diagnostics_.emplace_back(line);
}

}  // namespace vexilo::microphone::testing
