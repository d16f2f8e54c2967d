/// \file
/// Starting the camera output, publishing frames into the sink's queue, and stopping.
#include "app/media/camera/CameraOutput.h"

#include <cerrno>

namespace vexilo::media {
namespace {

/// At most one real attempt per second after a failure.
constexpr std::uint64_t kRetryInterval = 999'999'999;

}  // namespace

Expected<void, CameraOutputError> CameraOutput::start() {
    if (isRunning_) {
        return {};
    }
    const std::uint64_t now = clock_.now();
    // Zero marks "no failure recorded"; both stop() and a successful start reset it to zero. With
    // host-clock nanoseconds, a failure at 5,000,000,000 followed by a call at 5,500,000,000 gives
    // 500,000,000 ≤ 999,999,999, so the stored error comes back without asking the system. A call
    // at 6,000,000,000 differs by exactly one second and tries again.
    if (lastFailedAttempt_ != 0 && now - lastFailedAttempt_ <= kRetryInterval) {
        return Unexpected(lastStartError_);
    }
    auto started = attemptStart();
    if (!started) {
        lastFailedAttempt_ = now;
        lastStartError_ = started.error();
    }
    return started;
}

Expected<void, CameraOutputError> CameraOutput::attemptStart() {
    auto devices = system_.devices();
    if (!devices) {
        return Unexpected(devices.error());
    }
    const CameraDeviceDescription* device = nullptr;
    for (const auto& candidate : *devices) {
        // Only the first device with this UID counts, and only the first of its sink streams is
        // opened.
        if (candidate.uid == kDeviceUID) {
            device = &candidate;
            break;
        }
    }
    if (device == nullptr) {
        return Unexpected(CameraOutputError::unavailable());
    }
    if (device->sinkStreams.empty()) {
        return Unexpected(CameraOutputError::noInputStream());
    }
    const std::string stream = device->sinkStreams.front();
    auto queue = system_.openQueue(stream);
    if (!queue) {
        return Unexpected(CameraOutputError::systemCall("buffer queue", queue.error()));
    }
    if (auto started = (*queue)->start(); !started) {
        return Unexpected(CameraOutputError::systemCall("start", started.error()));
    }
    // State is committed only after the queue has started. Every earlier return leaves the output
    // stopped and the counters from the last run untouched.
    deviceID_ = device->uid;
    streamID_ = stream;
    bufferQueue_ = std::move(*queue);
    formatDescription_ = FormatDescription{};
    publishedFrames_ = 0;
    droppedFrames_ = 0;
    lastFailedAttempt_ = 0;
    isRunning_ = true;
    return {};
}

Expected<void, CameraOutputError> CameraOutput::publish(const PixelBuffer& frame) {
    // Frames published before start, after stop, or while stopped are accepted without effect
    // rather than reported as errors.
    if (!isRunning_ || !bufferQueue_ || !formatDescription_) {
        return {};
    }
    if (frame.width != formatDescription_->width || frame.height != formatDescription_->height ||
        frame.pixelFormat != formatDescription_->pixelFormat || !frame.isComplete()) {
        return Unexpected(CameraOutputError::invalidFrame());
    }
    // A full queue is not an error. The frame is counted as dropped and success is returned, so
    // callers can keep publishing at their own pace.
    if (bufferQueue_->count() >= bufferQueue_->capacity()) {
        ++droppedFrames_;
        return {};
    }
    if (auto queued = bufferQueue_->enqueue(frame, clock_.now()); !queued) {
        // A failed enqueue is also counted as dropped, and unlike a full queue it reports the
        // errno to the caller.
        ++droppedFrames_;
        return Unexpected(CameraOutputError::systemCall("enqueue", queued.error()));
    }
    ++publishedFrames_;
    return {};
}

void CameraOutput::stop() {
    if (isRunning_) {
        // The stream is only stopped if it actually started; the queue is still released below
        // either way.
        bufferQueue_->stop();
    }
    // Also after a failed start: a stop ends the back-off, so the next start asks the system again.
    isRunning_ = false;
    bufferQueue_.reset();
    formatDescription_.reset();
    deviceID_.clear();
    streamID_.clear();
    lastFailedAttempt_ = 0;
}

}  // namespace vexilo::media
