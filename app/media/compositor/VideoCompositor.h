/// \file
/// Draws the caption scene over camera frames: each frame is letterboxed into a new BGRA frame of a fixed
/// size and the newest caption lines are drawn into the band the scene describes, filled in its colour with
/// a thin dark outline. Not for concurrent use: its owner calls it from one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "app/media/captions/CaptionScene.h"
#include "frames/PixelBuffer.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::media {

struct VideoCompositorError {
    enum class Case {
        pixelBuffer,      ///< the output frame could not be allocated; `status` is the errno
        invalidGeometry,  ///< the compositor's width or height is below 1
        imageConversion,  ///< the input frame cannot be turned into an image (empty, short rows, unknown
                          ///< format)
    };
    Case kind = Case::imageConversion;
    int status = 0;

    /// The case's name, with the status of pixelBuffer: "pixelBuffer(12)", "imageConversion".
    std::string description() const;
    friend bool operator==(const VideoCompositorError&, const VideoCompositorError&) = default;
};

/// A render from scene text fails on the scene's decoding or as a render does.
using VideoRenderError = std::variant<VideoCompositorError, CaptionSceneError>;
std::string describe(const VideoRenderError& error);

class VideoCompositor {
  public:
    explicit VideoCompositor(int width = 1280, int height = 720) : width_(width), height_(height) {}

    /// Decodes `sceneJSON` and renders with it; a decoding error is returned unchanged.
    Expected<PixelBuffer, VideoRenderError> render(const PixelBuffer& input, std::string_view sceneJSON);
    /// A new width × height BGRA frame: `input` (BGRA, or any format QImage reads, such as packed BGR)
    /// scaled to fit and centred on black, the scene's captions over it. `input` is only read.
    Expected<PixelBuffer, VideoCompositorError> render(const PixelBuffer& input, const CaptionScene& scene);

    int width() const { return width_; }
    int height() const { return height_; }
    /// Caption lines drawn by the last render; 0 when it drew none.
    int lastRenderedLineCount() const { return lastRenderedLineCount_; }

  private:
    const int width_;
    const int height_;
    int lastRenderedLineCount_ = 0;
};

}  // namespace vexilo::media
