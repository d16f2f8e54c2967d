/// \file
/// The prepared segments' folder, removed once.
#include "app/whatsapp/history/WhatsAppPreparedAudio.h"

namespace vexilo::whatsapp {

WhatsAppPreparedAudio::~WhatsAppPreparedAudio() {
    cleanup();
}

void WhatsAppPreparedAudio::cleanup() const {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace vexilo::whatsapp
