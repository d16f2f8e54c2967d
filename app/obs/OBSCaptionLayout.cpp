/// \file
/// The caption's layout on the 1280 × 720 canvas: the scene's blocks composed into lines, wrapped with Qt's
/// text layout in the caption font at the band's width, the newest lines that fit kept.
#include "app/obs/OBSCaptionLayout.h"

#include <QFont>
#include <QImage>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/media/captions/CaptionFont.h"
#include "app/media/captions/CaptionScene.h"
#include "app/obs/OBSConstants.h"

namespace vexilo::obs {
namespace {

// The caption font, measured here and drawn by OBS.
constexpr const char* kCaptionFace = media::kCaptionFontFamily;

/// The blocks' lines: each block's original and translation on lines of their own, after its label.
QString composeText(const media::CaptionScene& scene) {
    QStringList blocks;
    for (const auto& block : scene.blocks) {
        QStringList texts;
        for (const auto& text : {block.original, block.translation}) {
            if (text && !text->empty()) {
                texts << QString::fromStdString(*text);
            }
        }
        if (texts.isEmpty()) {
            continue;
        }
        const QString joined = texts.join(u'\n');
        blocks << (block.label ? QString::fromStdString(*block.label) + QStringLiteral("  ") + joined
                               : joined);
    }
    return blocks.join(u'\n');
}

/// Lines as a typesetter breaks `text` at `width` points: at word boundaries (anywhere in a word too long
/// for a line) and at every line feed, each trimmed of white space.
QStringList wrap(const QString& text, double fontSize, double width) {
    // Points equal pixels at 72 dots per inch, as the canvas measures them.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    QFont font(QString::fromLatin1(kCaptionFace));
    font.setPointSizeF(fontSize);
    QString laidOut = text;
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font, &device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (line.textStart() >= text.size() || line.textLength() <= 0) {
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

std::uint32_t colorOf(const std::vector<float>& rgba) {
    const std::vector<float> components = rgba.size() == 4 ? rgba : std::vector<float>{1, 1, 1, 1};
    std::uint32_t color = 0;
    for (std::size_t index = 0; index < 4; ++index) {
        const double value =
            std::isnan(components[index]) ? 0 : media::CaptionScene::clampedFraction(components[index]);
        color |= static_cast<std::uint32_t>(std::lround(value * 255)) << (8 * index);
    }
    return color;
}

}  // namespace

Expected<CaptionLayout, OBSError> captionLayout(std::string_view sceneJSON) {
    const auto scene = media::CaptionScene::decode(sceneJSON);
    if (!scene) {
        return Unexpected(OBSSystemError{scene.error().description});
    }
    if (!std::isfinite(scene->fontSize) || !std::isfinite(scene->top) || !std::isfinite(scene->bottom) ||
        !std::isfinite(scene->left) || !std::isfinite(scene->right)) {
        return Unexpected(failure("字幕位置无效。"));
    }
    const double fontSize = scene->clampedFontSize();
    const double top = media::CaptionScene::clampedFraction(scene->top) * kCanvasHeight;
    const double bottom = media::CaptionScene::clampedFraction(scene->bottom) * kCanvasHeight;
    const double left = media::CaptionScene::clampedFraction(scene->left) * kCanvasWidth;
    const double right = media::CaptionScene::clampedFraction(scene->right) * kCanvasWidth;

    QStringList lines;
    if (right > left && bottom > top) {
        lines = wrap(composeText(*scene), fontSize, right - left);
    }
    const double lineHeight = std::ceil(17 * fontSize * 0.0625);
    const auto fit = static_cast<std::int64_t>(std::max(0.0, bottom - top - 1) / lineHeight);
    const std::int64_t limit = std::max<std::int64_t>(0, std::min(scene->maxLines, fit));
    const auto kept = std::min<std::int64_t>(limit, lines.size());
    const QString text = lines.mid(static_cast<qsizetype>(lines.size() - kept)).join(u'\n');
    return CaptionLayout{text.toStdString(), left, bottom, fontSize, colorOf(scene->rgba)};
}

nlohmann::json textSettings(const std::string& text, double fontSize, std::uint32_t color) {
    return {
        {"text", text},
        {"from_file", false},
        {"custom_width", 0},
        {"word_wrap", false},
        {"outline", true},
        {"drop_shadow", false},
        {"antialiasing", true},
        {"color1", color},
        {"color2", color},
        {"font",
         {{"face", kCaptionFace}, {"style", "Regular"}, {"flags", 0}, {"size", std::lround(2 * fontSize)}}}};
}

}  // namespace vexilo::obs
