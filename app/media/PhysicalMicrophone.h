/// \file
/// Real microphones among the system's inputs: never a virtual device or one built on another, and never a
/// device whose name says it loops audio back (our own virtual microphone, BlackHole, OBS), since capturing
/// one would feed the translated speech back into the translation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioServer.h"

namespace vexilo::media {

struct PhysicalMicrophone {
    std::uint32_t objectID = 0;           ///< the audio server's index of the device
    std::string id;                       ///< the stable identifier, stored as "microphone_id"
    std::string name;                     ///< the display name
    platform::audio::AudioFormat format;  ///< the device's own rate and channels, which capture records in

    friend bool operator==(const PhysicalMicrophone&, const PhysicalMicrophone&) = default;

    static bool isPhysical(platform::audio::AudioTransport transport, std::string_view name);
    /// The physical microphones in the server's order; problems give a shorter or empty list.
    static std::vector<PhysicalMicrophone> discover(platform::audio::AudioServer& server);
    /// The default input when it is in `list`, else the first entry, else nothing.
    static std::optional<PhysicalMicrophone> preferred(const std::vector<PhysicalMicrophone>& list,
                                                       platform::audio::AudioServer& server);
};

}  // namespace vexilo::media
