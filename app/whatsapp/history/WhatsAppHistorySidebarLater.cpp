/// \file
/// The sidebar model's member that belongs to voice recognition. It is not built yet: it only notes that
/// the model asked for it, so that the state machine's calls can be followed.
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"

namespace vexilo::whatsapp {

void WhatsAppHistorySidebar::note(std::string call) {
    laterCalls_.push_back(std::move(call));
    if (laterCalls_.size() > kNotedCalls) {
        laterCalls_.pop_front();
    }
}

void WhatsAppHistorySidebar::prepareVoice(const WhatsAppHistoryMessage& message, const std::string& /*session*/,
                                          const std::string& /*namespaceID*/, const std::string& /*target*/,
                                          int /*token*/) {
    note("prepareVoice:" + message.id());
}

}  // namespace vexilo::whatsapp
