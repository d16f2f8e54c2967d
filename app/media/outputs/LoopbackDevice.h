/// \file
/// The BlackHole 2ch device found at start: the sink's index, its name (the device's stable identifier) and
/// its display name.
#pragma once

#include <cstdint>
#include <string>

namespace vexilo::media {

struct LoopbackDevice {
    std::uint32_t id = 0;
    std::string uid;
    std::string name;

    friend bool operator==(const LoopbackDevice&, const LoopbackDevice&) = default;
};

}  // namespace vexilo::media
