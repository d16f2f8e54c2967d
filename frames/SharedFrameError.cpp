/// \file
/// The texts of the shared frame channel's errors, the same in every process that carries the channel.
#include "frames/SharedFrameError.h"

namespace vexilo::media {

std::string SharedFrameError::description() const {
    switch (case_) {
        case Case::systemCall:
            return "Camera frame channel " + operation_ + " failed (errno " + std::to_string(errorNumber_) +
                   ").";
        case Case::invalidFrame:
            return "Invalid or incompatible camera frame channel.";
        case Case::wrongGeometry:
            return "Camera expects a 1280 × 720 BGRA frame.";
    }
    return {};
}

}  // namespace vexilo::media
