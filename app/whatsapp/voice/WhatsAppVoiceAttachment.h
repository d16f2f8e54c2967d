/// \file
/// Hands a translated voice message to WhatsApp Desktop as an audio attachment: focuses the composer, puts
/// the file on the clipboard, pastes it into WhatsApp with Ctrl+V (WhatsApp then shows its own preview, where
/// the user confirms), and one second later puts back what the clipboard held, unless someone has written
/// to it since. Keeps nothing between calls; main thread only.
#pragma once

#include <string>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/desktop/KeyPoster.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

/// What a staging drives; each outlives the restore a second later.
struct VoiceAttachmentDesktop {
    WhatsAppAccess& access;
    platform::clipboard::Clipboard& clipboard;
    platform::desktop::KeyPoster& keys;
    platform::Clock& clock;
};

class WhatsAppVoiceAttachment {
  public:
    /// Stages the WAV file at `path` for the chat of `context` (a fresh snapshot). Returns once the paste
    /// was posted; fails, with the clipboard as it was, when the chat or draft changed, the file cannot be
    /// read, WhatsApp is not in front, the composer cannot be focused, the file cannot be put on the
    /// clipboard or the paste cannot be posted.
    static Expected<void, OverlayFailure> stage(const std::string& path, const WhatsAppContext& context,
                                                const VoiceAttachmentDesktop& desktop);
};

}  // namespace vexilo::whatsapp
