/// \file
/// Entry points 16 to 22: starting and stopping I/O, the device clock (zero timestamps on the host clock at
/// 48,000 frames a second) and the cycle that fills the input buffer from the audio ring. Nothing here
/// takes a lock or allocates; the count, anchor and seed are lock-free atomics.
#include <algorithm>
#include <limits>

#include "DriverEntryPoints.h"
#include "DriverState.h"

namespace vexilo::microphone {
namespace {

// Every entry point in this file accepts only this driver and the one device object.
bool isOurDevice(AudioServerPlugInDriverRef driver, AudioObjectID device) {
    return isOurDriver(driver) && device == kObjectDevice;
}

std::uint64_t hostTimeNow() {
    // The clock is read through the seams so tests can supply their own; that seam must be set
    // before any clock call.
    return driverState().seams.clock->now();
}

}  // namespace

void setUpClock() {
    DriverState& state = driverState();
    const platform::HostTimebase timebase = platform::kHostTimebase;
    // Nanoseconds per frame, converted to host ticks by the timebase ratio. With a timebase of
    // 125/3, 20,833.33 ns a frame times 3 over 125 gives 500 ticks a frame.
    state.hostTicksPerFrame.store((1'000'000'000.0 / kSampleRate) * timebase.denominator /
                                  timebase.numerator);
    // The anchor is the host time of sample time 0.
    state.anchorHostTime.store(hostTimeNow());
}

OSStatus VexiloMicrophone_StartIO(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                  std::uint32_t /*clientID*/) {
    if (!isOurDevice(driver, device)) {
        return kAudioHardwareBadObjectError;
    }
    DriverState& state = driverState();
    // The loop retries until the increment lands. A failed compare_exchange_weak reloads `count`,
    // so the maximum check always sees the latest value.
    std::uint64_t count = state.ioIsRunning.load();
    do {
        if (count == std::numeric_limits<std::uint64_t>::max()) {
            return kAudioHardwareIllegalOperationError;
        }
    } while (!state.ioIsRunning.compare_exchange_weak(count, count + 1));
    // Only the start that raises the count from 0 moves the anchor to now and bumps the seed, so
    // the host sees a new timeline; later starts share the running one.
    if (count == 0) {
        state.anchorHostTime.store(hostTimeNow());
        state.timeSeed.fetch_add(1);
    }
    return kAudioHardwareNoError;
}

OSStatus VexiloMicrophone_StopIO(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                 std::uint32_t /*clientID*/) {
    if (!isOurDevice(driver, device)) {
        return kAudioHardwareBadObjectError;
    }
    DriverState& state = driverState();
    // Same retry loop as StartIO. A stop with nothing running is refused rather than wrapping the
    // count, and the anchor is left as it is.
    std::uint64_t count = state.ioIsRunning.load();
    do {
        if (count == 0) {
            return kAudioHardwareIllegalOperationError;
        }
    } while (!state.ioIsRunning.compare_exchange_weak(count, count - 1));
    return kAudioHardwareNoError;
}

OSStatus VexiloMicrophone_GetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                           std::uint32_t /*clientID*/, double* outSampleTime,
                                           std::uint64_t* outHostTime, std::uint64_t* outSeed) {
    if (!isOurDevice(driver, device)) {
        return kAudioHardwareBadObjectError;
    }
    if (outSampleTime == nullptr || outHostTime == nullptr || outSeed == nullptr) {
        return kAudioHardwareIllegalOperationError;
    }
    DriverState& state = driverState();
    const std::uint64_t seed = state.timeSeed.load();
    const std::uint64_t anchor = state.anchorHostTime.load();
    const std::uint64_t now = hostTimeNow();
    // One period is 512 frames; at 500 ticks a frame that is 256,000 ticks.
    const double ticksPerPeriod = state.hostTicksPerFrame.load() * kZeroTimeStampPeriod;
    std::uint64_t periods = 0;
    // Counts whole periods since the anchor. At 600,000 ticks past it there are 2 periods, so the
    // timestamp is sample 1,024 at the anchor plus 512,000 ticks. Before the anchor, or before
    // setUpClock has set the rate, the answer is sample 0 at the anchor.
    if (now > anchor && ticksPerPeriod > 0.0) {
        periods = static_cast<std::uint64_t>(static_cast<double>(now - anchor) / ticksPerPeriod);
    }
    *outSampleTime = static_cast<double>(periods * kZeroTimeStampPeriod);
    *outHostTime = anchor + static_cast<std::uint64_t>(static_cast<double>(periods) * ticksPerPeriod);
    *outSeed = seed;
    return kAudioHardwareNoError;
}

OSStatus VexiloMicrophone_WillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                            std::uint32_t /*clientID*/, std::uint32_t operation,
                                            bool* outWillDo, bool* outWillDoInPlace) {
    if (!isOurDevice(driver, device)) {
        return kAudioHardwareBadObjectError;
    }
    // Only reading input is done, and always in place in the host's buffer.
    if (outWillDo != nullptr) {
        *outWillDo = operation == kAudioServerPlugInIOOperationReadInput;
    }
    if (outWillDoInPlace != nullptr) {
        *outWillDoInPlace = true;
    }
    return kAudioHardwareNoError;
}

OSStatus VexiloMicrophone_BeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                           std::uint32_t /*clientID*/, std::uint32_t /*operation*/,
                                           std::uint32_t /*frameCount*/,
                                           const AudioServerPlugInIOCycleInfo* /*cycleInfo*/) {
    return isOurDevice(driver, device) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus VexiloMicrophone_DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                        AudioObjectID stream, std::uint32_t /*clientID*/,
                                        std::uint32_t operation, std::uint32_t frameCount,
                                        const AudioServerPlugInIOCycleInfo* cycleInfo, void* mainBuffer,
                                        void* /*secondaryBuffer*/) {
    // The output stream's id is accepted too, but only ReadInput does any work; every other
    // operation succeeds and leaves the buffer untouched.
    if (!isOurDevice(driver, device) || (stream != kObjectStreamInput && stream != kObjectStreamOutput)) {
        return kAudioHardwareBadObjectError;
    }
    if (operation != kAudioServerPlugInIOOperationReadInput) {
        return kAudioHardwareNoError;
    }
    if (cycleInfo == nullptr || mainBuffer == nullptr) {
        return kAudioHardwareIllegalOperationError;
    }
    auto* samples = static_cast<float*>(mainBuffer);
    DriverState& state = driverState();
    if (!state.inputStreamActive.load(std::memory_order_relaxed)) {
        // An inactive input stream yields silence: frameCount frames of two interleaved channels,
        // all zero.
        std::fill_n(samples, static_cast<std::size_t>(frameCount) * kChannelCount, 0.0F);
        return kAudioHardwareNoError;
    }
    std::uint64_t outputHostTime = cycleInfo->outputTime.hostTime;
    // A zero output host time is replaced by the current host time.
    if (outputHostTime == 0) {
        outputHostTime = hostTimeNow();
    }
    // The ring is read at the frame that matches the output time, filling frameCount interleaved
    // stereo frames.
    vx_audio_read_at(state.ring, vx_audio_frame_for_host(outputHostTime), samples, frameCount, kChannelCount);
    return kAudioHardwareNoError;
}

OSStatus VexiloMicrophone_EndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                         std::uint32_t /*clientID*/, std::uint32_t /*operation*/,
                                         std::uint32_t /*frameCount*/,
                                         const AudioServerPlugInIOCycleInfo* /*cycleInfo*/) {
    return isOurDevice(driver, device) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

}  // namespace vexilo::microphone
