/// \file
/// The process-wide driver state, its reset for tests, and the helpers every table shares.
#include "DriverState.h"

#include <cstring>

#include "ObjectProperties.h"

namespace vexilo::microphone {

// The static is initialised exactly once, even when first calls race, and takes the system seams
// on that first call; tests replace them later through resetDriverForTesting.
DriverState& driverState() {
    // Never destroyed: the driver lives as long as its process, like a loaded plug-in.
    static DriverState* const state = [] {
        auto* created = new DriverState;
        created->seams = systemSeams();
        return created;
    }();
    return *state;
}

void announce(AudioObjectID object, const AudioObjectPropertyAddress* addresses, std::uint32_t count) {
    DriverState& state = driverState();
    AudioServerPlugInHostRef host = nullptr;
    {
        const std::lock_guard lock(state.mutex);
        // Only the host pointer is copied under the lock, so the mutex is never held across the
        // call out to the host.
        host = state.host;
    }
    if (host != nullptr) {
        host->propertiesChanged(host, object, count, addresses);
    }
}

PropertyObjectRef referenceIn(const void* bytes, std::uint32_t size) {
    // Accepts only a buffer exactly one reference wide. memcpy reads it without assuming
    // alignment, and anything that is not a property object becomes null.
    if (bytes == nullptr || size != sizeof(PropertyObjectRef)) {
        return nullptr;
    }
    PropertyObjectRef object = nullptr;
    std::memcpy(&object, bytes, sizeof(object));
    return isPropertyObject(object) ? object : nullptr;
}

PropertyAnswer stringAnswer(const char* text) {
    return PropertyAnswer::reference(PropertyObjectHandle(createString(text)));
}

namespace testing {

void resetDriverForTesting(DriverSeams seams) {
    DriverState& state = driverState();
    // The old box name is swapped into `name` and released when the function returns, after the
    // lock has been dropped.
    PropertyObjectHandle name;
    {
        const std::lock_guard lock(state.mutex);
        state.refCount = 0;
        state.host = nullptr;
        state.boxAcquired = true;
        std::swap(name, state.boxName);
        state.controls = ControlValues{};
        state.inputStreamActive = true;
        state.outputStreamActive = true;
        state.ring = nullptr;
        // Zero ticks per frame leaves GetZeroTimeStamp answering sample 0 at the anchor until
        // Initialize runs setUpClock again.
        state.hostTicksPerFrame = 0.0;
        state.ioIsRunning = 0;
        state.timeSeed = 1;
        state.anchorHostTime = 0;
        state.seams = std::move(seams);
    }
}

}  // namespace testing
}  // namespace vexilo::microphone
