/// \file
/// Allocating and checking pixel buffers.
#include "frames/PixelBuffer.h"

#include <limits>
#include <new>

namespace vexilo::media {

// Returning 0 for any unknown format lets callers reject the format and the size with one test.
int PixelBuffer::bytesPerPixel(std::uint32_t pixelFormat) {
    switch (pixelFormat) {
        case kPixelFormatBGRA:
            return 4;
        case kPixelFormatBGR24:
            return 3;
        default:
            return 0;
    }
}

std::optional<PixelBuffer> PixelBuffer::allocate(int width, int height, std::uint32_t pixelFormat,
                                                 int bytesPerRow) {
    const int pixelBytes = bytesPerPixel(pixelFormat);
    // The width is bounded before it is multiplied, so width × pixelBytes fits in an int. For
    // example, INT_MAX pixels of BGRA fails here.
    if (width < 1 || height < 1 || pixelBytes == 0 || width > std::numeric_limits<int>::max() / pixelBytes) {
        return std::nullopt;
    }
    // A bytesPerRow of 0 means packed rows; for example, 3 BGRA pixels make 12 bytes.
    const int rowBytes = bytesPerRow == 0 ? width * pixelBytes : bytesPerRow;
    if (rowBytes < width * pixelBytes) {
        return std::nullopt;
    }
    // The size is computed in size_t so that rows × height can go past an int, for example 5120 ×
    // 720 = 3,686,400.
    const auto size = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height);
    PixelBuffer buffer{width, height, rowBytes, pixelFormat, nullptr};
    try {
        // The vector is value-initialised, which zeroes the pixels. A failed allocation becomes an
        // empty result instead of an exception.
        buffer.bytes = std::make_shared<std::vector<std::uint8_t>>(size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return buffer;
}

bool PixelBuffer::isComplete() const {
    const int pixelBytes = bytesPerPixel(pixelFormat);
    // These are the same limits as allocate, plus a non-null `bytes`, so hand-built buffers pass
    // the same rules.
    if (width < 1 || height < 1 || pixelBytes == 0 || bytes == nullptr ||
        width > std::numeric_limits<int>::max() / pixelBytes || bytesPerRow < width * pixelBytes) {
        return false;
    }
    // The last row needs only its pixels, not the padding after them.
    const auto needed = static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(height - 1) +
                        static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelBytes);
    // Example: 2 BGRA pixels in rows of 12 bytes, 2 rows high, need 12 + 8 = 20 bytes.
    return bytes->size() >= needed;
}

}  // namespace vexilo::media
