/// \file
/// WhatsApp's push-to-talk draft controls in one window, read through its accessibility tree: trash and
/// pause while WhatsApp records a voice message; trash, play and send for a paused draft. Also presses one.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "app/whatsapp/overlay/WhatsAppContext.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

namespace identifier {
inline constexpr std::string_view kVoiceDraftTrash = "ChatBar_PTTDraft_TrashButton";
inline constexpr std::string_view kVoiceDraftPause = "ChatBar_PTTDraft_PauseButton";
inline constexpr std::string_view kVoiceDraftPlay = "ChatBar_PTTDraft_PlaybackPlayButton";
inline constexpr std::string_view kVoiceDraftSend = "ChatBar_PTTDraft_SendButton";
}  // namespace identifier

struct NativeVoiceUI {
    pid_t pid = 0;
    platform::desktop::AccessibleElement window;
    std::string chat;  ///< the chat key of the window's header
    std::optional<platform::desktop::AccessibleElement> trash;
    std::optional<platform::desktop::AccessibleElement> pause;
    std::optional<platform::desktop::AccessibleElement> play;
    std::optional<platform::desktop::AccessibleElement> send;

    /// The controls of the first window of `pid` larger than 350 × 250 whose header yields a chat key;
    /// absent when there is none. Each call on WhatsApp waits at most the access's voiceControlsTimeout; each
    /// window's walk visits at most 150 elements, none 20 or more levels below the window.
    static std::optional<NativeVoiceUI> read(WhatsAppAccess& access, pid_t pid);
    /// Presses a control; fails when it is absent, reads as disabled or refuses the press. A control whose
    /// enabled state cannot be read is pressed.
    static Expected<void, OverlayFailure> press(
        WhatsAppAccess& access, const std::optional<platform::desktop::AccessibleElement>& control);

    /// Same process, chat and window as `context`.
    bool matches(const WhatsAppContext& context) const {
        return pid == context.pid && chat == context.chat && window == context.window;
    }
};

}  // namespace vexilo::whatsapp
