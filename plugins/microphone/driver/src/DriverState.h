/// \file
/// The driver's one process-wide state: what the mutex guards, the lock-free I/O and clock state, and the
/// seams.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "DriverSeams.h"
#include "vexilo/audio_ring.h"
#include "vexilo/microphone/DriverInterface.h"

namespace vexilo::microphone {

inline constexpr double kSampleRate = 48000.0;
inline constexpr std::uint32_t kChannelCount = 2;
inline constexpr std::uint32_t kZeroTimeStampPeriod = 512;

struct ControlValues {
    float volumeInput = 0.0F;
    float volumeOutput = 0.0F;
    bool muteInput = false;
    bool muteOutput = false;
    std::uint32_t dataSourceInput = 0;
    std::uint32_t dataSourceOutput = 0;
    std::uint32_t dataDestinationPlayThru = 0;
};

struct DriverState {
    // Guarded by `mutex`, which is held only to read or write these and never across a call out.
    std::mutex mutex;
    std::uint32_t refCount = 0;
    AudioServerPlugInHostRef host = nullptr;
    bool boxAcquired = true;
    PropertyObjectHandle boxName;
    ControlValues controls;
    // Written under the mutex; atomic because the I/O cycle reads them without it.
    std::atomic<bool> inputStreamActive{true};
    std::atomic<bool> outputStreamActive{true};

    // Set in Initialize before any I/O; the ring mapping is never released.
    const vx_audio_ring* ring = nullptr;
    std::atomic<double> hostTicksPerFrame{0.0};

    // The I/O count and the clock anchor, changed by StartIO and read by the I/O cycle without the mutex.
    std::atomic<std::uint64_t> ioIsRunning{0};
    std::atomic<std::uint64_t> timeSeed{1};
    std::atomic<std::uint64_t> anchorHostTime{0};

    DriverSeams seams;
};

DriverState& driverState();

/// The reference the host holds; entry points compare their driver argument with it.
AudioServerPlugInDriverRef driverReference();
inline bool isOurDriver(const void* driver) {
    return driver != nullptr && driver == static_cast<const void*>(driverReference());
}

/// Tells the host that properties of `object` changed; a no-op before Initialize. Call without the mutex.
void announce(AudioObjectID object, const AudioObjectPropertyAddress* addresses, std::uint32_t count);

}  // namespace vexilo::microphone
