/// \file
/// Grey-scale growing and shrinking of the glyph coverage, fractional radii blended between whole steps.
#include "app/media/compositor/CaptionOutline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vexilo::media {
namespace {

constexpr double kOutlineOpacity = 0.95;

/// Coverage of a width × height image, one byte per pixel, rows packed.
struct Coverage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> values;

    std::uint8_t at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

/// One step of 3 × 3 growing (`Pick` = max) or shrinking (min); pixels beyond the edge repeat the edge.
template <class Pick>
Coverage step(const Coverage& source, Pick pick) {
    Coverage across = source;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const int before = std::max(x - 1, 0);
            const int after = std::min(x + 1, source.width - 1);
            across.values[static_cast<std::size_t>(y) * source.width + x] =
                pick(pick(source.at(before, y), source.at(x, y)), source.at(after, y));
        }
    }
    Coverage result = across;
    for (int y = 0; y < source.height; ++y) {
        const int above = std::max(y - 1, 0);
        const int below = std::min(y + 1, source.height - 1);
        for (int x = 0; x < source.width; ++x) {
            result.values[static_cast<std::size_t>(y) * source.width + x] =
                pick(pick(across.at(x, above), across.at(x, y)), across.at(x, below));
        }
    }
    return result;
}

/// `coverage` grown or shrunk by `radius` pixels: whole steps, then a blend towards one more step by the
/// fraction left.
template <class Pick>
Coverage morph(Coverage coverage, double radius, Pick pick) {
    const auto wholeSteps = static_cast<int>(std::floor(radius));
    for (int index = 0; index < wholeSteps; ++index) {
        coverage = step(coverage, pick);
    }
    const double fraction = radius - wholeSteps;
    if (fraction > 0) {
        const Coverage further = step(coverage, pick);
        for (std::size_t index = 0; index < coverage.values.size(); ++index) {
            const double blended =
                coverage.values[index] + fraction * (further.values[index] - coverage.values[index]);
            coverage.values[index] = static_cast<std::uint8_t>(std::lround(blended));
        }
    }
    return coverage;
}

std::uint8_t maxOf(std::uint8_t left, std::uint8_t right) {
    return std::max(left, right);
}

std::uint8_t minOf(std::uint8_t left, std::uint8_t right) {
    return std::min(left, right);
}

}  // namespace

QImage outlinedText(const QImage& glyphs, const QColor& fill, double outlineWidth) {
    Coverage coverage{glyphs.width(), glyphs.height(), {}};
    coverage.values.reserve(static_cast<std::size_t>(coverage.width) * coverage.height);
    for (int y = 0; y < glyphs.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(glyphs.constScanLine(y));
        for (int x = 0; x < glyphs.width(); ++x) {
            coverage.values.push_back(static_cast<std::uint8_t>(qAlpha(row[x])));
        }
    }
    const double radius = std::max(outlineWidth, 0.0) / 2;
    const Coverage outer = morph(coverage, radius, maxOf);
    const Coverage inner = morph(coverage, radius, minOf);

    QImage result(glyphs.size(), QImage::Format_ARGB32_Premultiplied);
    const double fillAlpha = fill.alphaF();
    for (int y = 0; y < result.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const double glyph = coverage.at(x, y) / 255.0;
            const double outline = kOutlineOpacity * (outer.at(x, y) - inner.at(x, y)) / 255.0;
            // The black outline over the fill: it darkens the fill and adds its own cover.
            const double filled = fillAlpha * glyph * (1 - outline);
            const auto channel = [&](double component) { return static_cast<int>(std::lround(255 * component)); };
            row[x] = qRgba(channel(fill.redF() * filled), channel(fill.greenF() * filled),
                           channel(fill.blueF() * filled), channel(outline + filled));
        }
    }
    return result;
}

}  // namespace vexilo::media
