/// \file
/// How the WhatsApp features see and drive WhatsApp Desktop through its accessibility tree: finding its
/// chat window, composer, buttons and header, the chat's key, the draft, the send button, and the two
/// questions the Return-key decision asks (composer focused? input method composing?). Keeps nothing
/// between calls; calls on different threads share only the desktop services, which are thread-safe.
#pragma once

#include <chrono>
#include <string_view>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "app/whatsapp/overlay/WhatsAppContext.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/WindowList.h"
#include "platform/desktop/Workspace.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/OtherApplications.h"
#include "vexilo/platform/RunningProcesses.h"

namespace vexilo::whatsapp {

/// The desktop services WhatsAppAccess reads through; each outlives it.
struct WhatsAppDesktop {
    platform::desktop::AccessibilityTree& tree;
    platform::desktop::AccessibilityTrust& trust;
    platform::desktop::Workspace& workspace;
    platform::desktop::WindowList& windows;
    const platform::Clock& clock;
    /// The executable name of a process, empty when unknown.
    std::function<std::string(pid_t)> executableName = [](pid_t pid) {
        return platform::executableNameOf(pid);
    };
};

/// How long WhatsAppAccess waits for WhatsApp: each call of a read, and a whole walk for the context.
struct WhatsAppAccessLimits {
    std::chrono::milliseconds callTimeout{60};   ///< each call of a context read and what follows from it
    std::chrono::milliseconds focusTimeout{35};  ///< each call of the composer-focus question
    std::chrono::milliseconds walkBudget{450};   ///< the walk of one window for the composer and header
    std::chrono::milliseconds voiceControlsTimeout{250};  ///< each call of a read of the recording controls
};

namespace identifier {
inline constexpr std::string_view kComposer = "ChatBar_ComposerTextView";
inline constexpr std::string_view kSendButton = "ChatBar_SendButton";
inline constexpr std::string_view kVoiceMessageButton = "ChatBar_VoiceMessageButton";
inline constexpr std::string_view kHeader = "NavigationBar_HeaderViewButton";
inline constexpr std::string_view kChatList = "ChatListView_TableView";
inline constexpr std::string_view kMessages = "ChatMessagesTableView";
}  // namespace identifier

class WhatsAppAccess {
  public:
    static constexpr std::string_view kBundleID = platform::kWhatsAppBundle;

    explicit WhatsAppAccess(WhatsAppDesktop desktop, WhatsAppAccessLimits limits = {})
        : desktop_(std::move(desktop)), limits_(limits) {}
    /// Over this session's accessibility bus, window manager and processes, with the default limits.
    static WhatsAppAccess& shared();

    const WhatsAppDesktop& desktop() const { return desktop_; }
    const WhatsAppAccessLimits& limits() const { return limits_; }

    /// A fresh snapshot; absent when not trusted, WhatsApp is not running or no window yields a composer,
    /// a header and a non-empty header label.
    std::optional<WhatsAppContext> context();
    /// The labels of a chat header: its own title, description and value, then its static texts top to
    /// bottom; trimmed, blanks dropped, each once.
    std::vector<std::string> headerLabels(const platform::desktop::AccessibleElement& header);
    std::optional<std::string> headerLabel(const platform::desktop::AccessibleElement& header);
    std::optional<std::string> chatKey(const platform::desktop::AccessibleElement& header);

    bool composerHasFocus(const WhatsAppContext& context);
    bool inputMethodIsComposing(const WhatsAppContext& context);
    bool emptyComposer(const WhatsAppContext& context);
    Expected<std::string, OverlayFailure> text(const WhatsAppContext& context);
    Expected<void, OverlayFailure> replace(const std::string& draft, const WhatsAppContext& context);
    Expected<void, OverlayFailure> pressSend(const WhatsAppContext& context,
                                             const std::optional<std::string>& expectedText);

    /// The bottom band of a window in which the composer and its buttons are looked for.
    static platform::desktop::ScreenRect composeRegion(const platform::desktop::ScreenRect& window);
    /// "desktop:" + the lower-case hexadecimal SHA-256 of the label's UTF-8 bytes.
    static std::string chatKeyOf(std::string_view label);

  private:
    struct Findings;
    void walk(const platform::desktop::AccessibleElement& element, int depth, Findings& findings);
    std::optional<WhatsAppContext> contextIn(pid_t pid, const platform::desktop::AccessibleElement& window);

    WhatsAppDesktop desktop_;
    const WhatsAppAccessLimits limits_;
};

}  // namespace vexilo::whatsapp
