/// \file
/// Whether captured audio and camera frames may pass, the newest caption scene for the frames, and the
/// compositor that draws it. The capture threads ask it for every buffer and frame; the main thread opens
/// and closes it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "frames/PixelBuffer.h"

namespace vexilo::session {

/// Shared between the capture threads and the main thread; its lock is never held while calling out, so the
/// compositor renders and the frame sink runs outside it.
class NativeCaptureGate {
  public:
    /// Draws the scene text onto a frame; nothing when it cannot (the frame is then dropped). Called on the
    /// camera's one thread only.
    using FrameCompositor = std::function<std::optional<media::PixelBuffer>(const media::PixelBuffer& frame,
                                                                            std::string_view scene)>;
    using FrameSink = std::function<void(const media::PixelBuffer& frame)>;

    explicit NativeCaptureGate(FrameCompositor compositor) : compositor_(std::move(compositor)) {}

    /// The generation while audio is accepted, nothing while it is not.
    std::optional<std::uint64_t> acceptedGeneration() const;
    /// Whether audio is accepted and the generation is still `generation`: audio queued before a change of
    /// the gate is recognised by it.
    bool stillAccepts(std::uint64_t generation) const;
    /// Every call is a change that audio in flight must not outlive: the generation moves even when the
    /// value stays.
    void setAccepted(bool accepted);
    /// Does not move the generation.
    void setVideoAccepted(bool accepted);
    void setScene(std::string scene);
    std::string scene() const;
    void setFrameSink(FrameSink sink);
    FrameSink frameSink() const;

    /// Composites a camera frame with the current scene and hands it to the frame sink, unless video is not
    /// accepted before the render or no longer after it, or the render fails.
    void passFrame(const media::PixelBuffer& frame);

  private:
    mutable std::mutex lock_;
    bool accepted_ = false;
    bool videoAccepted_ = false;
    std::uint64_t generation_ = 0;
    std::string scene_ = "{}";
    FrameSink frameSink_;
    FrameCompositor compositor_;  // used outside the lock, from the camera's one thread
};

}  // namespace vexilo::session
