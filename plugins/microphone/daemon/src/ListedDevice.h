/// \file
/// What the sound server needs to know of each device the driver lists: its UID (the source name), its name
/// (the description), its stream format and its period, read through the driver's properties.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vexilo/microphone/DriverInterface.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::microphone {

struct ListedDevice {
    AudioObjectID object = 0;
    AudioObjectID stream = 0;
    std::string uid;
    std::string name;
    AudioStreamBasicDescription format;
    std::uint32_t periodFrames = 0;

    /// Host ticks from one zero timestamp to the next, rounded up so a sleep never wakes before the edge.
    std::uint64_t periodTicks() const;
    std::size_t periodBytes() const { return static_cast<std::size_t>(periodFrames) * format.bytesPerFrame; }
    /// The arguments of module-pipe-source that publish this device with `fifo` as its FIFO. Fails when the
    /// format has no PulseAudio equivalent or a text cannot be quoted.
    Expected<std::string, std::string> pipeSourceArguments(const std::filesystem::path& fifo) const;
};

/// The devices in the plug-in's device list, or the reason one could not be read.
Expected<std::vector<ListedDevice>, std::string> listedDevices(AudioServerPlugInDriverRef driver);

}  // namespace vexilo::microphone
