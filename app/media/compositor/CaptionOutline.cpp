/// \file
/// Grey-scale growing and shrinking of the glyph coverage, fractional radii blended between whole steps.
#include "app/media/compositor/CaptionOutline.h"

#include <algorithm>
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

/// One step of 3 × 3 growing (`Pick` = max) or shrinking (min); pixels beyond the edge repeat the edge.
template <class Pick>
Coverage step(const Coverage& source, Pick pick) {
    Coverage across = source;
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
    Coverage result = across;
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* above = across.row(std::max(y - 1, 0));
        const std::uint8_t* middle = across.row(y);
        const std::uint8_t* below = across.row(std::min(y + 1, source.height - 1));
        std::uint8_t* to = result.row(y);
        for (int x = 0; x <= last; ++x) {
            to[x] = pick(pick(above[x], middle[x]), below[x]);
        }
    }
    return result;
}

/// `coverage` grown or shrunk by `radius` pixels: whole steps, then a blend towards one more step by the
/// fraction left (in 256ths).
template <class Pick>
Coverage morph(Coverage coverage, double radius, Pick pick) {
    const auto wholeSteps = static_cast<int>(std::floor(radius));
    for (int index = 0; index < wholeSteps; ++index) {
        coverage = step(coverage, pick);
    }
    const auto fraction = static_cast<int>(std::lround((radius - wholeSteps) * 256));
    if (fraction > 0) {
        const Coverage further = step(coverage, pick);
        for (std::size_t index = 0; index < coverage.values.size(); ++index) {
            const int value = coverage.values[index];
            coverage.values[index] = static_cast<std::uint8_t>(value + ((further.values[index] - value) * fraction + 128) / 256);
        }
    }
    return coverage;
}

// Function objects, not functions, so that the passes inline them.
struct Larger {
    std::uint8_t operator()(std::uint8_t left, std::uint8_t right) const { return std::max(left, right); }
};
struct Smaller {
    std::uint8_t operator()(std::uint8_t left, std::uint8_t right) const { return std::min(left, right); }
};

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
    const double radius = std::max(outlineWidth, 0.0) / 2;
    const Coverage outer = morph(coverage, radius, Larger{});
    const Coverage inner = morph(coverage, radius, Smaller{});

    QImage result(glyphs.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb colour = fill.rgba();
    for (int y = 0; y < coverage.height; ++y) {
        auto* to = reinterpret_cast<QRgb*>(result.scanLine(y));
        const std::uint8_t* glyph = coverage.row(y);
        const std::uint8_t* grown = outer.row(y);
        const std::uint8_t* shrunk = inner.row(y);
        for (int x = 0; x < coverage.width; ++x) {
            const int outline = scaled(grown[x] - shrunk[x], kOutlineOpacity);
            // The black outline over the fill: it darkens the fill and adds its own cover.
            const int filled = scaled(scaled(glyph[x], qAlpha(colour)), 255 - outline);
            to[x] = qRgba(scaled(qRed(colour), filled), scaled(qGreen(colour), filled), scaled(qBlue(colour), filled),
                          outline + filled);
        }
    }
    return result;
}

}  // namespace vexilo::media
