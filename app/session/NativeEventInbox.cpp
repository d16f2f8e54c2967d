/*
 * The transport appends under the lock, and take empties the inbox in one swap. follow affects
 * only later appends; events already kept retain their old epoch.
 */
#include "app/session/NativeEventInbox.h"

namespace vexilo::session {

void NativeEventInbox::append(std::string speaker, nlohmann::json value, std::int64_t milliseconds) {
    const std::scoped_lock locked(lock_);
    if (enabled_) {
        events_.push_back({std::move(speaker), std::move(value), epoch_, milliseconds});
    }
}

std::vector<NativeEventInbox::Event> NativeEventInbox::take() {
    const std::scoped_lock locked(lock_);
    return std::exchange(events_, {});
}

void NativeEventInbox::follow(std::uint64_t epoch, bool enabled) {
    const std::scoped_lock locked(lock_);
    epoch_ = epoch;
    enabled_ = enabled;
}

}  // namespace vexilo::session
