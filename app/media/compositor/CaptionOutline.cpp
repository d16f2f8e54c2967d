/// \file
/// Grey-scale growing and shrinking of the glyph coverage, fractional radii blended between whole steps.
#include "app/media/compositor/CaptionOutline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vexilo::media {
namespace {

/// The outline's opacity, 0.95, in 255ths.
constexpr int kOutlineOpacity = 242;

/// Coverage of a width × height image, one byte per pixel, rows packed.
struct Coverage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> values;

    std::uint8_t* row(int y) { return values.data() + static_cast<std::size_t>(y) * width; }
    const std::uint8_t* row(int y) const { return values.data() + static_cast<std::size_t>(y) * width; }
};

// Function objects, not functions, so that the passes inline them.
struct Larger {
    std::uint8_t operator()(std::uint8_t left, std::uint8_t right) const { return std::max(left, right); }
};
struct Smaller {
    std::uint8_t operator()(std::uint8_t left, std::uint8_t right) const { return std::min(left, right); }
};

/// Each pixel picked (`Pick` = max for growing, min for shrinking) with its left and right neighbours; pixels
/// beyond the edge repeat the edge.
template <class Pick>
Coverage acrossRows(const Coverage& source, Pick pick) {
    Coverage across{source.width, source.height, std::vector<std::uint8_t>(source.values.size())};
    const int last = source.width - 1;
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* from = source.row(y);
        std::uint8_t* to = across.row(y);
        // The edges apart, so that the loop between them has no branches.
        to[0] = pick(from[0], from[std::min(1, last)]);
        for (int x = 1; x < last; ++x) {
            to[x] = pick(pick(from[x - 1], from[x]), from[x + 1]);
        }
        to[last] = pick(from[std::max(last - 1, 0)], from[last]);
    }
    return across;
}

/// One step of 3 × 3 growing or shrinking.
template <class Pick>
Coverage step(const Coverage& source, Pick pick) {
    const Coverage across = acrossRows(source, pick);
    Coverage result{source.width, source.height, std::vector<std::uint8_t>(source.values.size())};
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* above = across.row(std::max(y - 1, 0));
        const std::uint8_t* middle = across.row(y);
        const std::uint8_t* below = across.row(std::min(y + 1, source.height - 1));
        std::uint8_t* to = result.row(y);
        for (int x = 0; x < source.width; ++x) {
            to[x] = pick(pick(above[x], middle[x]), below[x]);
        }
    }
    return result;
}

/// `value` × `share` ÷ 255, rounded, for values and shares in 0…255 (exact, without a division).
int scaled(int value, int share) {
    const int product = value * share + 128;
    return (product + (product >> 8)) >> 8;
}

}  // namespace

QImage outlinedText(const QImage& glyphs, const QColor& fill, double outlineWidth) {
    Coverage coverage{glyphs.width(), glyphs.height(), {}};
    coverage.values.resize(static_cast<std::size_t>(coverage.width) * coverage.height);
    for (int y = 0; y < coverage.height; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(glyphs.constScanLine(y));
        std::uint8_t* to = coverage.row(y);
        for (int x = 0; x < coverage.width; ++x) {
            to[x] = static_cast<std::uint8_t>(qAlpha(from[x]));
        }
    }
    // The outline reaches half its width out of and into the glyphs: whole steps of growing and shrinking
    // first (only fonts above 100 pixels need any), then the fraction left, blended towards one more step.
    const double radius = std::max(outlineWidth, 0.0) / 2;
    const auto wholeSteps = static_cast<int>(std::floor(radius));
    const auto fraction = static_cast<int>(std::lround((radius - wholeSteps) * 256));
    Coverage outer = coverage;
    Coverage inner = coverage;
    for (int index = 0; index < wholeSteps; ++index) {
        outer = step(outer, Larger{});
        inner = step(inner, Smaller{});
    }
    const Coverage across = acrossRows(outer, Larger{});
    const Coverage acrossShrunk = acrossRows(inner, Smaller{});

    // Per-value tables in place of the multiplications of each pixel.
    const QRgb colour = fill.rgba();
    std::array<int, 256> outlineCover{};
    std::array<int, 256> glyphCover{};
    std::array<QRgb, 256> fillColour{};
    for (int value = 0; value < 256; ++value) {
        outlineCover[value] = scaled(value, kOutlineOpacity);
        glyphCover[value] = scaled(value, qAlpha(colour));
        fillColour[value] = qRgba(scaled(qRed(colour), value), scaled(qGreen(colour), value),
                                  scaled(qBlue(colour), value), 0);
    }

    QImage result(glyphs.size(), QImage::Format_ARGB32_Premultiplied);
    const int lastRow = coverage.height - 1;
    for (int y = 0; y <= lastRow; ++y) {
        const int above = std::max(y - 1, 0);
        const int below = std::min(y + 1, lastRow);
        const std::uint8_t* grownAbove = across.row(above);
        const std::uint8_t* grownMiddle = across.row(y);
        const std::uint8_t* grownBelow = across.row(below);
        const std::uint8_t* shrunkAbove = acrossShrunk.row(above);
        const std::uint8_t* shrunkMiddle = acrossShrunk.row(y);
        const std::uint8_t* shrunkBelow = acrossShrunk.row(below);
        const std::uint8_t* glyph = coverage.row(y);
        const std::uint8_t* wholeGrown = outer.row(y);
        const std::uint8_t* wholeShrunk = inner.row(y);
        auto* to = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < coverage.width; ++x) {
            const int grownFurther = std::max({grownAbove[x], grownMiddle[x], grownBelow[x]});
            if (grownFurther == 0) {  // no glyph within reach
                to[x] = 0;
                continue;
            }
            const int shrunkFurther = std::min({shrunkAbove[x], shrunkMiddle[x], shrunkBelow[x]});
            const int grown = wholeGrown[x] + (((grownFurther - wholeGrown[x]) * fraction + 128) >> 8);
            const int shrunk = wholeShrunk[x] - (((wholeShrunk[x] - shrunkFurther) * fraction + 128) >> 8);
            const int outline = outlineCover[grown - shrunk];
            // The black outline over the fill: it darkens the fill and adds its own cover.
            const int filled = scaled(glyphCover[glyph[x]], 255 - outline);
            to[x] = fillColour[filled] | static_cast<QRgb>(outline + filled) << 24;
        }
    }
    return result;
}

}  // namespace vexilo::media
