/// \file
/// One snapshot of WhatsApp Desktop: its process, the chat window, the composer and buttons found in it and
/// the open chat's key and header labels.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/AccessibilityTree.h"

namespace vexilo::whatsapp {

struct WhatsAppContext {
    pid_t pid = 0;
    platform::desktop::AccessibleElement window;
    platform::desktop::AccessibleElement editor;
    std::optional<platform::desktop::AccessibleElement> send;
    std::optional<platform::desktop::AccessibleElement> microphone;
    std::string chat;  ///< "desktop:" + 64 lower-case hexadecimal digits
    std::optional<platform::desktop::ScreenRect> buttonFrame;
    std::optional<platform::desktop::ScreenRect> microphoneFrame;
    std::optional<std::string> headerLabel;
    std::vector<std::string> headerCandidates;

    /// Same process, window and chat.
    bool sameConversation(const WhatsAppContext& other) const {
        return pid == other.pid && window == other.window && chat == other.chat;
    }
    /// The same and the same composer: a recreated composer in the same chat is another chat's.
    bool sameChat(const WhatsAppContext& other) const {
        return sameConversation(other) && editor == other.editor;
    }
};

}  // namespace vexilo::whatsapp
