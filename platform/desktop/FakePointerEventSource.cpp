/*
 * Runs on the caller's thread with no lock. start records the call, counts attempts made while
 * stopped and keeps both callbacks; deliver and loseConnection call them directly.
 */
#include "platform/desktop/FakePointerEventSource.h"

namespace vexilo::platform::desktop {

bool FakePointerEventSource::start(Handler handler, std::function<void()> lost) {
    calls_.push_back("start");
    if (running_)
        return true;
    ++starts_;
    if (!startSucceeds)
        return false;
    running_ = true;
    handler_ = std::move(handler);
    lost_ = std::move(lost);
    return true;
}

void FakePointerEventSource::stop() {
    calls_.push_back("stop");
    running_ = false;
    handler_ = nullptr;
    lost_ = nullptr;
}

bool FakePointerEventSource::deliver(const PointerEvent& event) {
    if (!running_)
        return false;
    handler_(event);
    return true;
}

void FakePointerEventSource::loseConnection() {
    if (!running_)
        return;
    running_ = false;
    // Moved out before the call, so a start made from inside lost keeps its new callback.
    const auto lost = std::move(lost_);
    handler_ = nullptr;
    if (lost)
        lost();
}

}  // namespace vexilo::platform::desktop
