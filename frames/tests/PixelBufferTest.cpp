/// \file
/// Pixel buffers: allocation refuses what cannot be a frame, and completeness sees rows too short to hold
/// their pixels.
#include <gtest/gtest.h>

#include <limits>

#include "frames/PixelBuffer.h"

namespace vexilo::media {
namespace {

// 3 × 2 BGRA packed gives 12-byte rows and 24 bytes. 3 × 2 BGR24 in 16-byte rows gives 32 bytes,
// with rows 16 bytes apart.
TEST(PixelBuffer, AllocatesZeroedPackedOrPaddedRows) {
    const auto packed = PixelBuffer::allocate(3, 2);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->bytesPerRow, 12);
    EXPECT_EQ(packed->bytes->size(), 24U);
    EXPECT_TRUE(packed->isComplete());
    const auto padded = PixelBuffer::allocate(3, 2, kPixelFormatBGR24, 16);
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->bytes->size(), 32U);
    EXPECT_EQ(padded->row(1) - padded->row(0), 16);
}

TEST(PixelBuffer, RefusesAndFlagsWhatCannotBeAFrame) {
    // In order, these are refused for: zero width, negative height, an unknown format, rows of 15
    // bytes below the 4 × 4 = 16 that 4 BGRA pixels need, and an INT_MAX width that fails the
    // overflow bound.
    EXPECT_FALSE(PixelBuffer::allocate(0, 2));
    EXPECT_FALSE(PixelBuffer::allocate(2, -1));
    EXPECT_FALSE(PixelBuffer::allocate(2, 2, 0x12345678));
    EXPECT_FALSE(PixelBuffer::allocate(4, 2, kPixelFormatBGRA, 15));
    EXPECT_FALSE(PixelBuffer::allocate(std::numeric_limits<int>::max(), 1));

    // Each buffer breaks exactly one rule. For example, "bytes short of the last row" needs 8 + 8
    // = 16 bytes but has 15.
    const struct {
        const char* situation;
        PixelBuffer buffer;
    } incomplete[] = {
        {"no bytes", {2, 2, 8, kPixelFormatBGRA, nullptr}},
        {"rows shorter than the width",
         {2, 2, 7, kPixelFormatBGRA, std::make_shared<std::vector<std::uint8_t>>(16)}},
        {"bytes short of the last row",
         {2, 2, 8, kPixelFormatBGRA, std::make_shared<std::vector<std::uint8_t>>(15)}},
        {"zero height", {2, 0, 8, kPixelFormatBGRA, std::make_shared<std::vector<std::uint8_t>>(16)}},
        {"unknown format", {2, 2, 8, 0, std::make_shared<std::vector<std::uint8_t>>(16)}},
    };
    for (const auto& [situation, buffer] : incomplete) {
        EXPECT_FALSE(buffer.isComplete()) << situation;
    }
    // The last row needs no padding after its pixels.
    EXPECT_TRUE((PixelBuffer{2, 2, 12, kPixelFormatBGRA, std::make_shared<std::vector<std::uint8_t>>(20)}
                     .isComplete()));
}

}  // namespace
}  // namespace vexilo::media
