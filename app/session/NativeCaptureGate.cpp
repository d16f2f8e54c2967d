/*
 * A mutex-guarded gate shared by the capture threads and the main thread. For audio, a capture
 * thread reads the generation with acceptedGeneration, and the main thread later confirms it with
 * stillAccepts. setAccepted moves the generation on every call, so audio in flight across any
 * change fails that check. Frames are rendered and handed over outside the lock.
 */
#include "app/session/NativeCaptureGate.h"

namespace vexilo::session {

std::optional<std::uint64_t> NativeCaptureGate::acceptedGeneration() const {
    const std::scoped_lock locked(lock_);
    return accepted_ ? std::optional(generation_) : std::nullopt;
}

bool NativeCaptureGate::stillAccepts(std::uint64_t generation) const {
    const std::scoped_lock locked(lock_);
    return accepted_ && generation_ == generation;
}

void NativeCaptureGate::setAccepted(bool accepted) {
    const std::scoped_lock locked(lock_);
    accepted_ = accepted;
    // The generation moves even when accepted keeps its value, so every call invalidates audio in
    // flight.
    ++generation_;
}

void NativeCaptureGate::setVideoAccepted(bool accepted) {
    const std::scoped_lock locked(lock_);
    videoAccepted_ = accepted;
}

void NativeCaptureGate::setScene(std::string scene) {
    const std::scoped_lock locked(lock_);
    scene_ = std::move(scene);
}

std::string NativeCaptureGate::scene() const {
    const std::scoped_lock locked(lock_);
    return scene_;
}

void NativeCaptureGate::setFrameSink(FrameSink sink) {
    const std::scoped_lock locked(lock_);
    frameSink_ = std::move(sink);
}

NativeCaptureGate::FrameSink NativeCaptureGate::frameSink() const {
    const std::scoped_lock locked(lock_);
    return frameSink_;
}

// The lock is taken twice so the compositor renders outside it. Video acceptance and the sink are
// read again after the render, so a frame rendered while video was being closed is dropped.
void NativeCaptureGate::passFrame(const media::PixelBuffer& frame) {
    std::string scene;
    {
        const std::scoped_lock locked(lock_);
        if (!videoAccepted_) {
            return;
        }
        scene = scene_;
    }
    const std::optional<media::PixelBuffer> composited = compositor_(frame, scene);
    if (!composited) {
        return;
    }
    FrameSink sink;
    {
        const std::scoped_lock locked(lock_);
        if (!videoAccepted_ || !frameSink_) {
            return;
        }
        sink = frameSink_;
    }
    sink(*composited);
}

}  // namespace vexilo::session
