/*
 * Keeps a fixed window of kLevelCount display levels and draws them as rounded bars centred
 * vertically. Every call to append removes the front entry and adds one at the back, so the count
 * set by the constructor never changes and the newest level is at the right. Each raw level is
 * shaped once by displayed() before it is stored, and paintEvent only scales the stored values to
 * the widget's size.
 */
#include "app/whatsapp/voice/VoiceWaveform.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vexilo::whatsapp {

namespace {
const QColor kWaveformGreen(52, 199, 89);
constexpr double kBarGap = 2;
constexpr double kMinimumBar = 2;
constexpr double kBarRadius = 1.5;
}  // namespace

VoiceWaveform::VoiceWaveform(QWidget* parent) : QWidget(parent), levels_(kLevelCount, 0.0) {}

void VoiceWaveform::reset() {
    std::fill(levels_.begin(), levels_.end(), 0.0);
    update();
}

void VoiceWaveform::append(double level) {
    // Erasing the front shifts the whole 56-element vector; its size stays the same.
    levels_.erase(levels_.begin());
    levels_.push_back(displayed(level));
    update();
}

double VoiceWaveform::displayed(double level) {
    // The exponent lifts quiet levels: 0.1 becomes about 0.28. A negative level gives NaN, which
    // is stored as 0, and levels above 1 clamp to 1.
    const double shaped = std::pow(level, 0.55);
    return std::isnan(shaped) ? 0.0 : std::clamp(shaped, 0.0, 1.0);
}

void VoiceWaveform::paintEvent(QPaintEvent*) {
    if (levels_.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kWaveformGreen);
    // At the panel's 272-pixel width, step = 272 / 56 ≈ 4.86 and each bar is about 2.86 wide.
    const double step = width() / static_cast<double>(levels_.size());
    const double barWidth = std::max(step - kBarGap, kMinimumBar);
    for (std::size_t index = 0; index < levels_.size(); ++index) {
        // 4 pixels of height are kept free; at height 30 a full bar is 26. The 2-pixel floor draws
        // silence as small dots.
        const double barHeight = std::max((height() - 4) * levels_[index], kMinimumBar);
        painter.drawRoundedRect(
            QRectF(step * static_cast<double>(index), (height() - barHeight) * 0.5, barWidth, barHeight),
            kBarRadius, kBarRadius);
    }
}

}  // namespace vexilo::whatsapp
