/// \file
/// Caption layout with Qt's text layout in the caption font. The glyphs are drawn once into a layer the
/// size of the band, which then gets its fill and outline and is drawn over the frame.
#include "app/media/compositor/CaptionPainter.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "app/media/captions/CaptionFont.h"
#include "app/media/compositor/CaptionOutline.h"

namespace vexilo::media {
namespace {

/// Font sizes are given for a frame this high.
constexpr double kReferenceHeight = 720;
constexpr double kLineSpacing = 1.18;
/// The outline is this share of the font size wide.
constexpr double kOutlineShare = 0.02;
/// The band is widened by this much on each side so the outline of the first and last glyphs shows.
constexpr double kBandMargin = 2;
/// 72 dots per inch, so that a font's point size is its size in pixels.
constexpr int kDotsPerMeterAt72Dpi = 2835;

/// The caption colour: four components clamped to 0…1 (one not finite counts as 1), opaque white for a list
/// of any other length.
QColor captionColour(const std::vector<float>& rgba) {
    if (rgba.size() != 4) {
        return QColor::fromRgbF(1, 1, 1, 1);
    }
    float components[4];
    for (std::size_t index = 0; index < 4; ++index) {
        const float value = rgba[index];
        components[index] = value < 0 ? 0 : (value >= 1 || !std::isfinite(value) ? 1 : value);
    }
    return QColor::fromRgbF(components[0], components[1], components[2], components[3]);
}

/// The band's edges in pixels.
struct Band {
    double left;
    double right;
    double top;
    double bottom;
};

std::optional<Band> bandOf(const CaptionScene& scene, int frameWidth, int frameHeight) {
    const bool finite = std::isfinite(scene.fontSize) && std::isfinite(scene.top) &&
                        std::isfinite(scene.bottom) && std::isfinite(scene.left) &&
                        std::isfinite(scene.right);
    if (!finite || scene.maxLines <= 0 || !(scene.right > scene.left) || !(scene.bottom > scene.top)) {
        return std::nullopt;
    }
    const Band band{CaptionScene::clampedFraction(scene.left) * frameWidth,
                    CaptionScene::clampedFraction(scene.right) * frameWidth,
                    CaptionScene::clampedFraction(scene.top) * frameHeight,
                    CaptionScene::clampedFraction(scene.bottom) * frameHeight};
    if (!(band.right > band.left) || !(band.bottom > band.top)) {
        return std::nullopt;
    }
    return band;
}

/// Breaks `text` into lines at `width` pixels: at word boundaries, anywhere in a word too long for a line,
/// and at every line feed.
std::vector<QTextLine> breakLines(QTextLayout& layout, double width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<QTextLine> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (line.textLength() < 1) {
            break;
        }
        lines.push_back(line);
    }
    layout.endLayout();
    return lines;
}

}  // namespace

int drawCaptions(QPainter& painter, const CaptionScene& scene, int frameWidth, int frameHeight) {
    const auto band = bandOf(scene, frameWidth, frameHeight);
    if (!band) {
        return 0;
    }
    QString text = QString::fromStdString(scene.text());
    if (text.isEmpty()) {
        return 0;
    }
    const double fontSize = scene.clampedFontSize() * frameHeight / kReferenceHeight;

    // The layer covers the widened band in whole pixels.
    const auto layerLeft = static_cast<int>(std::floor(band->left - kBandMargin));
    const auto layerTop = static_cast<int>(std::floor(band->top));
    QImage layer(static_cast<int>(std::ceil(band->right + kBandMargin)) - layerLeft,
                 static_cast<int>(std::ceil(band->bottom)) - layerTop, QImage::Format_ARGB32_Premultiplied);
    layer.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    layer.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    layer.fill(Qt::transparent);

    QFont font(QString::fromLatin1(kCaptionFontFamily));
    font.setPointSizeF(fontSize);
    const QFontMetricsF metrics(font, &layer);
    const double lineHeight =
        std::ceil((metrics.ascent() + metrics.descent() + metrics.leading()) * kLineSpacing);
    // A font without height lays out nothing.
    if (!(lineHeight >= 1)) {
        return 0;
    }
    const double linesThatFit = std::floor((band->bottom - band->top) / lineHeight);
    if (linesThatFit < 1) {
        return 0;
    }

    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font, &layer);
    const std::vector<QTextLine> lines = breakLines(layout, band->right - band->left);
    // The newest text is always shown: older lines scroll out at the top.
    const auto kept = static_cast<std::size_t>(
        std::min({static_cast<double>(scene.maxLines), linesThatFit, static_cast<double>(lines.size())}));
    const std::size_t first = lines.size() - kept;

    QPainter glyphs(&layer);
    glyphs.setPen(Qt::white);
    for (std::size_t index = 0; index < kept; ++index) {
        const QTextLine& line = lines[first + index];
        const double baseline =
            band->bottom - metrics.descent() - static_cast<double>(kept - 1 - index) * lineHeight;
        const QPointF origin(band->left - layerLeft - line.x(),
                             baseline - layerTop - line.y() - line.ascent());
        for (const QGlyphRun& run : line.glyphRuns()) {
            glyphs.drawGlyphRun(origin, run);
        }
    }
    glyphs.end();

    painter.save();
    painter.setClipRect(QRectF(band->left - kBandMargin, band->top,
                               band->right - band->left + 2 * kBandMargin, band->bottom - band->top));
    painter.drawImage(QPoint(layerLeft, layerTop),
                      outlinedText(layer, captionColour(scene.rgba), kOutlineShare * fontSize));
    painter.restore();
    return static_cast<int>(kept);
}

}  // namespace vexilo::media
