/// \file
/// The sidebar model's members that belong to voice recognition, the panel placement and the diagnostics
/// snapshot. None of those is built yet: each member only notes that the model asked for it, so
/// that the state machine's calls can be followed.
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"

namespace vexilo::whatsapp {

void WhatsAppHistorySidebar::note(std::string call) {
    laterCalls_.push_back(std::move(call));
    if (laterCalls_.size() > kNotedCalls) {
        laterCalls_.pop_front();
    }
}

void WhatsAppHistorySidebar::position(const std::optional<WhatsAppContext>& context) {
    note(context ? "position:" + context->chat : "position");
}

void WhatsAppHistorySidebar::stopFollowing() {
    note("stopFollowing");
}

void WhatsAppHistorySidebar::alignToNative(bool force) {
    note(force ? "alignToNative:force" : "alignToNative");
}

void WhatsAppHistorySidebar::followStep() {
    note("follow");
}

void WhatsAppHistorySidebar::diagnostics() {
    note("diagnostics");
}

}  // namespace vexilo::whatsapp
