/// \file
/// The format and property rules both camera streams share.
#include "vexilo/camera/CameraStreamRules.h"

namespace vexilo::camera {

// Offers one fixed format: BGRA at the camera size, with both duration fields a thirtieth of a
// second.
StreamFormat cameraStreamFormat() {
    return {media::kPixelFormatBGRA, kCameraWidth, kCameraHeight, kThirtiethOfASecond, kThirtiethOfASecond};
}

// All four conditions must hold; a picture of the right size but another pixel format is refused.
bool isCameraPicture(const media::PixelBuffer& picture) {
    return picture.width == kCameraWidth && picture.height == kCameraHeight &&
           picture.pixelFormat == media::kPixelFormatBGRA && picture.isComplete();
}

// Properties that are absent pass. When present, they must name the only format (index 0) and the
// only rate.
Expected<void, media::SharedFrameError> checkStreamProperties(const Properties& properties) {
    if (const auto index = properties.find(PropertyKey::streamActiveFormatIndex); index != properties.end()) {
        const auto* value = std::get_if<std::int64_t>(&index->second);
        if (value == nullptr || *value != 0) {
            return Unexpected(media::SharedFrameError::invalidFrame());
        }
    }
    if (const auto duration = properties.find(PropertyKey::streamFrameDuration);
        duration != properties.end()) {
        const auto* value = std::get_if<FrameDuration>(&duration->second);
        // A zero timescale is refused outright, before the comparison runs, as is a value of the
        // wrong variant type.
        if (value == nullptr || value->timescale == 0 || !(*value == kThirtiethOfASecond)) {
            return Unexpected(media::SharedFrameError::invalidFrame());
        }
    }
    return {};
}

// Keeps only requested keys the table holds. Requested keys the table lacks are left out without
// error.
Properties answered(const Properties& table, const PropertyKeys& keys) {
    Properties answer;
    for (const auto& [key, value] : table) {
        if (keys.contains(key)) {
            answer.emplace(key, value);
        }
    }
    return answer;
}

PropertyKeys keysOf(const Properties& table) {
    PropertyKeys keys;
    for (const auto& entry : table) {
        keys.insert(entry.first);
    }
    return keys;
}

}  // namespace vexilo::camera
