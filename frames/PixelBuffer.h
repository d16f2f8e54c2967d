/// \file
/// A video frame's pixels as capture, the compositor and the shared frame channel pass them around: rows of
/// one pixel format, top row first, in bytes that every holder shares and nobody changes once handed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vexilo::media {

/// 32-bit BGRA, 8 bits per channel, blue first in memory (four-character code 'BGRA').
inline constexpr std::uint32_t kPixelFormatBGRA = 0x42475241;
/// Packed 24-bit BGR, blue first in memory (four-character code '24BG'), as libv4l2 converts cameras to.
inline constexpr std::uint32_t kPixelFormatBGR24 = 0x32344247;

struct PixelBuffer {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::uint32_t pixelFormat = kPixelFormatBGRA;
    std::shared_ptr<std::vector<std::uint8_t>> bytes;

    /// A zeroed buffer of packed rows; nothing when the size does not fit in memory or in an int.
    static std::optional<PixelBuffer> allocate(int width, int height,
                                               std::uint32_t pixelFormat = kPixelFormatBGRA,
                                               int bytesPerRow = 0);
    /// Bytes per pixel of a format this code reads (4 for BGRA, 3 for BGR24), 0 for any other.
    static int bytesPerPixel(std::uint32_t pixelFormat);

    /// Whether the buffer is at least one pixel, of a known format, its rows hold `width` pixels each and
    /// `bytes` holds every row.
    bool isComplete() const;
    std::uint8_t* row(int y) { return bytes->data() + static_cast<std::size_t>(y) * bytesPerRow; }
    const std::uint8_t* row(int y) const { return bytes->data() + static_cast<std::size_t>(y) * bytesPerRow; }
};

}  // namespace vexilo::media
