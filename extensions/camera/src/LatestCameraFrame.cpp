/// \file
/// The locked newest-frame slot.
#include "vexilo/camera/LatestCameraFrame.h"

namespace vexilo::camera {

// The time is read before the lock is taken, so the lock covers only the replacement of the frame
// and its stamp.
void LatestCameraFrame::publish(media::PixelBuffer frame) {
    const std::uint64_t now = clock_.now();
    std::lock_guard guard(lock_);
    frame_ = std::move(frame);
    timestamp_ = now;
}

void LatestCameraFrame::clear() {
    std::lock_guard guard(lock_);
    frame_.reset();
    timestamp_ = 0;
}

std::optional<media::PixelBuffer> LatestCameraFrame::latest() const {
    std::lock_guard guard(lock_);
    const std::uint64_t now = clock_.now();
    // A stamp ahead of the clock, which would make the subtraction wrap, or one older than
    // kMaximumAge counts as no frame.
    if (now < timestamp_ || now - timestamp_ > kMaximumAge) {
        return std::nullopt;
    }
    return frame_;
}

}  // namespace vexilo::camera
