/// \file
/// Letterboxing the input into the output frame through QImage and QPainter; ARGB32 premultiplied is BGRA
/// in memory, so both frames are drawn on in place.
#include "app/media/compositor/VideoCompositor.h"

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <optional>

#include "app/media/compositor/CaptionPainter.h"

namespace vexilo::media {
namespace {

// Wraps a case and status into the error branch of an Expected; only the pixelBuffer call below
// passes a status, so every other error keeps 0.
Unexpected<VideoCompositorError> failure(VideoCompositorError::Case kind, int status = 0) {
    return Unexpected(VideoCompositorError{kind, status});
}

/// `input` as an image: BGRA read straight from its memory, packed BGR converted; nothing for an input
/// that is empty, has rows shorter than its width, or a format not known here.
std::optional<QImage> imageOf(const PixelBuffer& input) {
    // A buffer that fails isComplete yields nothing, which render reports as imageConversion
    // before any QImage is built on its bytes.
    if (!input.isComplete()) {
        return std::nullopt;
    }
    const auto* pixels = input.bytes->data();
    // BGRA bytes are used in place: the image refers to the input's memory without a copy, so it
    // is valid only while `input` is, and render uses it only within its own call.
    if (input.pixelFormat == kPixelFormatBGRA) {
        return QImage(pixels, input.width, input.height, input.bytesPerRow,
                      QImage::Format_ARGB32_Premultiplied);
    }
    // Every other format that passes isComplete is read as 3-byte BGR with the buffer's own row
    // stride, then converted into a new image that owns its pixels.
    QImage converted = QImage(pixels, input.width, input.height, input.bytesPerRow, QImage::Format_BGR888)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A conversion that fails gives a null image, turned here into nothing.
    if (converted.isNull()) {
        return std::nullopt;
    }
    return converted;
}

}  // namespace

// A kind value outside the enumeration falls through the switch to an empty string.
std::string VideoCompositorError::description() const {
    switch (kind) {
        case Case::pixelBuffer:
            return "pixelBuffer(" + std::to_string(status) + ")";
        case Case::invalidGeometry:
            return "invalidGeometry";
        case Case::imageConversion:
            return "imageConversion";
    }
    return {};
}

std::string describe(const VideoRenderError& error) {
    // A decoding error carries its own text; otherwise the variant holds a compositor error, which
    // get reads without a check.
    if (const auto* decoding = std::get_if<CaptionSceneError>(&error)) {
        return decoding->description;
    }
    return std::get<VideoCompositorError>(error).description();
}

Expected<PixelBuffer, VideoRenderError> VideoCompositor::render(const PixelBuffer& input,
                                                                std::string_view sceneJSON) {
    // Decoding comes first, so a bad scene fails the render before any frame is allocated.
    const auto scene = CaptionScene::decode(sceneJSON);
    if (!scene) {
        return Unexpected(scene.error());
    }
    auto output = render(input, *scene);
    if (!output) {
        return Unexpected(output.error());
    }
    return std::move(*output);
}

Expected<PixelBuffer, VideoCompositorError> VideoCompositor::render(const PixelBuffer& input,
                                                                    const CaptionScene& scene) {
    // The geometry is checked before allocating, so no frame of zero or negative size is ever
    // requested.
    if (width_ < 1 || height_ < 1) {
        return failure(VideoCompositorError::Case::invalidGeometry);
    }
    auto output = PixelBuffer::allocate(width_, height_);
    if (!output) {
        // A failed allocation is reported with ENOMEM as its status, the only case that sets one.
        return failure(VideoCompositorError::Case::pixelBuffer, ENOMEM);
    }
    // The canvas paints straight into the output buffer's bytes, so everything drawn below lands
    // in the returned frame without a copy.
    QImage canvas(output->bytes->data(), width_, height_, output->bytesPerRow,
                  QImage::Format_ARGB32_Premultiplied);
    const auto image = imageOf(input);
    if (canvas.isNull() || !image) {
        return failure(VideoCompositorError::Case::imageConversion);
    }
    // Opaque black is what remains in the letterbox bars around the scaled input.
    canvas.fill(QColor(0, 0, 0, 255));

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The smaller ratio keeps the whole input visible: 800 × 600 gives min(1.6, 1.2) = 1.2, so 960
    // × 720 drawn at x = 160, y = 0.
    const double scale = std::min(static_cast<double>(width_) / image->width(),
                                  static_cast<double>(height_) / image->height());
    const double drawnWidth = image->width() * scale;
    const double drawnHeight = image->height() * scale;
    painter.drawImage(
        QRectF((width_ - drawnWidth) * 0.5, (height_ - drawnHeight) * 0.5, drawnWidth, drawnHeight), *image);

    lastRenderedLineCount_ = 0;
    lastRenderedLineCount_ = drawCaptions(painter, scene, width_, height_);
    // Painting is finished before the frame is moved out and returned.
    painter.end();
    return std::move(*output);
}

}  // namespace vexilo::media
