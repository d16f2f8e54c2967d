/// \file
/// A microphone or camera as the settings window lists it.
#pragma once

#include <string>

namespace vexilo::media {

struct MediaDevice {
    std::string id;    ///< a microphone's source name or a camera's node path; what the settings store
    std::string name;  ///< the display name

    friend bool operator==(const MediaDevice&, const MediaDevice&) = default;
};

}  // namespace vexilo::media
