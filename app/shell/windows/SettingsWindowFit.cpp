/*
 * Fits a window's height to the height its content asks for. fittedFrame holds the rule: cap the
 * content at the available height less 80 (at least 200, or 820 with no screen), add the frame's
 * extra height, ignore changes of 1 px or less, and keep the top inside the available area and the
 * bottom 8 px above its bottom edge. SettingsWindowFit runs each fit from a zero-delay timer,
 * started by setHeight and by the window's Show.
 */
#include "app/shell/windows/SettingsWindowFit.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace vexilo::shell {

namespace {

constexpr int screenReserve = 80;
constexpr int smallestLimit = 200;
constexpr int limitWithoutScreen = 820;
constexpr int bottomGap = 8;

}  // namespace

std::optional<QRect> fittedFrame(const QRect& frame, int frameExtra, const std::optional<QRect>& available,
                                 double desiredHeight) {
    // Written as a negated comparison so that NaN, which fails every comparison, also leaves the
    // window alone.
    if (!(desiredHeight > 0)) {
        return std::nullopt;
    }
    const double limit =
        available ? std::max(available->height() - screenReserve, smallestLimit) : limitWithoutScreen;
    // Fractional heights round up. Example: 5000 wanted on an 850 px area gives limit 770, content
    // 770 and, with 28 px of frame, height 798.
    const int content = static_cast<int>(std::ceil(std::min(desiredHeight, limit)));
    const int height = content + frameExtra;
    if (std::abs(frame.height() - height) <= 1) {
        return std::nullopt;
    }
    int top = frame.y();
    if (available) {
        top = std::max(top, available->y());
        // Wins over the rule above: the bottom stays clear of the available area's bottom edge.
        top = std::min(top, available->y() + available->height() - bottomGap - height);
    }
    return QRect(frame.x(), top, frame.width(), height);
}

SettingsWindowFit::SettingsWindowFit(QWidget& window) : QObject(&window), window_(window) {
    window_.installEventFilter(this);
}

void SettingsWindowFit::setHeight(double height) {
    desiredHeight_ = height;
    requestFit();
}

bool SettingsWindowFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Show) {
        requestFit();
    }
    return QObject::eventFilter(watched, event);
}

void SettingsWindowFit::requestFit() {
    QTimer::singleShot(0, this, [this] { fit(); });
}

void SettingsWindowFit::fit() {
    if (!window_.isVisible() || !(desiredHeight_ > 0)) {
        return;
    }
    // A height within 1 px of the last one applied is skipped, so a user's resize is not undone by
    // a repeat of nearly the same height.
    if (lastWindow_ == &window_ && appliedHeight_ && std::abs(*appliedHeight_ - desiredHeight_) < 1) {
        return;
    }
    lastWindow_ = &window_;
    // Recorded before fittedFrame runs, so a height that needed no change still counts as applied.
    appliedHeight_ = desiredHeight_;
    const QRect frame = window_.frameGeometry();
    const int frameExtra = frame.height() - window_.height();
    std::optional<QRect> available;
    if (const QScreen* screen = window_.screen()) {
        available = screen->availableGeometry();
    }
    const auto fitted = fittedFrame(frame, frameExtra, available, desiredHeight_);
    if (!fitted) {
        return;
    }
    window_.move(fitted->topLeft());
    // resize takes the content size, so the frame's extra height is taken off again.
    window_.resize(window_.width(), fitted->height() - frameExtra);
}

}  // namespace vexilo::shell
