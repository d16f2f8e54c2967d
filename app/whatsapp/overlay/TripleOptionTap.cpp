/*
 * Follows Option-key taps through raw key events. A press is kept in pressed_, and a matching
 * release within the tap limit counts towards a series timed from firstTap_. The third counted tap
 * returns true and clears all state.
 */
#include "app/whatsapp/overlay/TripleOptionTap.h"

namespace vexilo::whatsapp {

using namespace platform::desktop;

namespace {
constexpr double kLongestTap = 0.4;
constexpr double kLongestSeries = 1.2;
}  // namespace

void TripleOptionTap::reset() {
    pressed_.reset();
    firstTap_.reset();
    count_ = 0;
}

// Any key-down breaks the series; only modifier-flag changes can carry Option taps.
bool TripleOptionTap::handle(KeyEventType type, std::int64_t code, std::uint64_t flags, double time) {
    if (type == KeyEventType::keyDown) {
        reset();
        return false;
    }
    if (type != KeyEventType::flagsChanged)
        return false;
    // A different key, or a blocking modifier held at the same time, discards the whole series,
    // not only the current press.
    if ((code != kLeftOptionKey && code != kRightOptionKey) || (flags & kGestureBlockingMask) != 0) {
        reset();
        return false;
    }
    // The Option flag set means a press. A second press before any release, such as the other
    // Option key, resets instead of being recorded.
    if ((flags & kOptionFlag) != 0) {
        if (pressed_) {
            reset();
        } else {
            pressed_ = Press{code, time};
        }
        return false;
    }
    // A release must match the pressed key and come at most 0.4 s after the press. A time earlier
    // than the press also breaks the series.
    if (!pressed_ || pressed_->code != code || time < pressed_->time || time - pressed_->time > kLongestTap) {
        reset();
        return false;
    }
    pressed_.reset();
    // A tap more than 1.2 s after the first one starts a new series rather than failing. Example:
    // releases at 0, 0.5 and 1.3 s give counts 1, 2, then 1 again.
    if (!firstTap_ || time - *firstTap_ > kLongestSeries) {
        firstTap_ = time;
        count_ = 0;
    }
    if (++count_ == 3) {
        reset();
        return true;
    }
    return false;
}

}  // namespace vexilo::whatsapp
