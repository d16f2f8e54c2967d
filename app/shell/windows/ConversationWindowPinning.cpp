#include "app/shell/windows/ConversationWindowPinning.h"

namespace vexilo::shell {

namespace {
constexpr std::string_view pinnedKey = "conversationWindowPinned";
}

ConversationWindowPinning::ConversationWindowPinning(platform::PreferencesStore store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

bool ConversationWindowPinning::pinned() const {
    return store_.boolean(pinnedKey).value_or(false);
}

void ConversationWindowPinning::setPinned(bool pinned) {
    const bool was = this->pinned();
    // A store that cannot be written still pins this run's windows.
    (void)store_.set(pinnedKey, pinned);
    if (was != pinned) {
        emit pinnedChanged(pinned);
    }
}

}  // namespace vexilo::shell
