/// \file
/// What both camera streams share: the one 1280 × 720 BGRA format at 30 frames a second, the rule for
/// property changes, and answering only the properties asked for.
#pragma once

#include <cstdint>

#include "vexilo/camera/CameraHost.h"

namespace vexilo::camera {

inline constexpr int kCameraWidth = 1280;
inline constexpr int kCameraHeight = 720;
/// The timers' period: 1/30 s in nanoseconds.
inline constexpr std::chrono::nanoseconds kFramePeriod{33'333'333};
inline constexpr std::chrono::nanoseconds kTimerLeeway{2'000'000};

/// The one stream format: BGRA 1280 × 720, minimum and maximum frame duration 1/30 s.
StreamFormat cameraStreamFormat();

/// Whether `picture` is exactly 1280 × 720 BGRA with all of its bytes.
bool isCameraPicture(const media::PixelBuffer& picture);

/// Accepted when the asked active format index is absent or 0 and the frame duration absent or 1/30 s;
/// anything else is invalidFrame and changes nothing.
Expected<void, media::SharedFrameError> checkStreamProperties(const Properties& properties);

/// The entries of `table` whose keys were asked for.
Properties answered(const Properties& table, const PropertyKeys& keys);

/// The keys of `table`.
PropertyKeys keysOf(const Properties& table);

}  // namespace vexilo::camera
