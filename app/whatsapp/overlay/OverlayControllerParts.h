/// \file
/// What the overlay controller drives but does not build itself: its button panel, the on-screen visibility
/// test, the Return-key hook, the menu tracker, the status file with its notices and alert, the voice flow
/// and the native voice session of the test switch; and what the voice flow uses of the controller. Each is
/// a small interface; the program supplies the real ones, the tests recording fakes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "app/whatsapp/overlay/OverlayHostReplies.h"
#include "app/whatsapp/overlay/OverlayHostRequest.h"
#include "app/whatsapp/overlay/OverlayVisibility.h"
#include "app/whatsapp/overlay/SendControlOwner.h"
#include "app/whatsapp/overlay/WhatsAppContext.h"
#include "platform/desktop/ScreenRect.h"
#include "vexilo/platform/Expected.h"

class QMenu;

namespace vexilo::whatsapp {

class OverlayController;

/// The floating panel with its round button. Frames are in the panel's bottom-left form (overlayFrame).
class OverlayButtonPanel {
  public:
    virtual ~OverlayButtonPanel() = default;
    /// Who the button asks and tells about clicks; null for none.
    virtual void setOwner(SendControlOwner* owner) = 0;
    virtual bool sendReady() const = 0;
    virtual bool isAuto() const = 0;
    // Each change redraws the button.
    virtual void setSendReady(bool sendReady) = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void setAuto(bool automatic) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    /// The button's label for assistive technology.
    virtual void setAccessibilityLabel(const std::string& label) = 0;

    virtual platform::desktop::ScreenRect frame() const = 0;
    virtual void setFrame(const platform::desktop::ScreenRect& frame) = 0;
    /// The button's frame within the panel, from the panel's top-left corner.
    virtual platform::desktop::ScreenRect controlFrame() const = 0;
    virtual bool isVisible() const = 0;
    /// In front of other windows, without activating this application.
    virtual void showInFront() = 0;
    virtual void hide() = 0;
    /// The window-list number of the panel's window.
    virtual std::uint32_t windowNumber() const = 0;
    /// The height of the primary screen, 0 without one.
    virtual double primaryScreenHeight() const = 0;
};

/// The Return-key hook. Its callbacks run on the main thread.
class OverlayKeyHook {
  public:
    /// What to do with a taken key; empty: the key goes on to WhatsApp.
    using Action = std::function<void()>;
    using Provider = std::function<Action()>;

    virtual ~OverlayKeyHook() = default;
    /// Whether the hook now runs.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    /// Return and keypad Enter presses taken since the hook was made.
    virtual int capturedCount() const = 0;
    /// Return or keypad Enter.
    virtual void setCapture(Provider provider) = 0;
    /// Escape.
    virtual void setCancel(Provider provider) = 0;
    /// A key was taken, or the system disabled the hook.
    virtual void setDidChange(std::function<void()> callback) = 0;
    virtual void setDidType(std::function<void()> callback) = 0;
    virtual void setDidTripleOption(std::function<void()> callback) = 0;
};

/// Menus open anywhere in this application.
class OverlayMenuTracking {
  public:
    virtual ~OverlayMenuTracking() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    /// Called when the last tracked menu closed.
    virtual void setOnEnd(std::function<void()> callback) = 0;
};

/// The status file, the quota notice and the failure alert.
class OverlayNotices {
  public:
    virtual ~OverlayNotices() = default;
    /// Writes the status file when its contents changed.
    virtual void writeDiagnosticState(const OverlayController& controller) = 0;
    /// Shows `text` near the button, at most once per chat and quota state.
    virtual void showQuotaNotice(const OverlayController& controller, const std::string& text) = 0;
    virtual void orderQuotaOut() = 0;
    /// Lets the next quota notice show again.
    virtual void resetQuotaSignature() = 0;
    /// A modal alert with `message`.
    virtual void showAlert(const std::string& message) = 0;
};

/// The standalone mode's menu-bar item.
class OverlayStatusItem {
  public:
    virtual ~OverlayStatusItem() = default;
    /// Shows the item; `onClick` runs when the user clicks it.
    virtual void show(std::function<void()> onClick) = 0;
    virtual void hide() = 0;
    /// Opens `menu` at the item and returns when it has closed.
    virtual void popUp(QMenu& menu) = 0;
};

/// The translated-voice flow, made on first use.
class OverlayVoiceFlow {
  public:
    virtual ~OverlayVoiceFlow() = default;
    virtual bool isActive() const = 0;
    virtual bool isRecording() const = 0;
    /// The flow's state name ("idle", "recording", …).
    virtual std::string state() const = 0;
    /// WhatsApp's own recorder is being driven.
    virtual bool routingNative() const = 0;
    virtual void cancel() = 0;
    /// Whether the flow may go on in this context.
    virtual bool validate(const std::optional<WhatsAppContext>& context) = 0;
    /// The button was pressed for voice; without a context the flow reads one itself.
    virtual void click(const std::optional<WhatsAppContext>& context) = 0;
    /// Draws the panel with sample content into the PNG `file`, then ends the program.
    virtual void snapshotUI(const std::filesystem::path& file, bool recording) = 0;
};

/// Plays a translated WAV into WhatsApp's own voice recorder (the voice flow's and the test switch's).
class OverlayNativeVoiceSession {
  public:
    using Outcome = Expected<void, OverlayFailure>;

    virtual ~OverlayNativeVoiceSession() = default;
    /// Starts a session; its outcome comes through `completion` later.
    virtual Outcome start(const std::filesystem::path& file, const WhatsAppContext& context,
                          bool sendWhenReady) = 0;
    /// Ends a running session without calling `completion`.
    virtual void cancel() = 0;
    virtual bool active() const = 0;
    /// The session came to pressing WhatsApp's send button.
    virtual bool sendAttempted() const = 0;

    /// Progress texts for display.
    std::function<void(const std::string&)> onUpdate;
    /// The outcome of each session that ends by itself.
    std::function<void(const Outcome&)> completion;
};

/// What the voice flow uses of the overlay controller that owns it. Main thread only.
class VoiceFlowOwner {
  public:
    using VoiceCompletion = std::function<void(Expected<OverlayTranslatedVoice, OverlayRequestError>)>;

    virtual ~VoiceFlowOwner() = default;
    /// A translate-then-send is running.
    virtual bool busy() const = 0;
    virtual bool enabled() const = 0;
    virtual bool autoFor(const std::string& chat) const = 0;
    virtual std::string languageFor(const std::string& chat) const = 0;
    /// Text and voice quota both available.
    virtual bool canTranslateVoice() const = 0;
    /// The "nativeVoiceAutoSend" preference: a stored Boolean, else true.
    virtual bool nativeVoiceAutoSend() const = 0;
    /// Refreshes the overlay now.
    virtual void tick() = 0;
    /// Sends the recording to the browser host for its cloned-voice translation.
    virtual std::shared_ptr<OverlayHostRequest> requestVoice(const std::filesystem::path& audio,
                                                             const std::string& chat,
                                                             const std::string& language,
                                                             VoiceCompletion completion) = 0;
    virtual void setLastMessage(std::string message) = 0;
    /// The quota notice.
    virtual void quotaReminder() = 0;
    /// Shows a failure to the user.
    virtual void fail(const std::string& message) = 0;
};

struct OverlayControllerParts {
    std::unique_ptr<OverlayButtonPanel> panel;
    std::unique_ptr<OverlayPlacementReader> visibility;
    std::unique_ptr<OverlayKeyHook> enterHook;
    std::unique_ptr<OverlayMenuTracking> menus;
    std::unique_ptr<OverlayNotices> notices;
    /// Standalone mode only; may be absent.
    std::unique_ptr<OverlayStatusItem> statusItem;
    std::function<std::unique_ptr<OverlayVoiceFlow>(OverlayController&)> makeVoice;
    /// The session of the "--native-voice-test" switch.
    std::function<std::unique_ptr<OverlayNativeVoiceSession>()> makeNativeVoiceSession;
    /// Restores the system's default input when an earlier voice message left it switched.
    std::function<void()> recoverNativeVoiceRoute;
    /// The program's arguments (its name first), where the test switches are read; none in tests.
    std::vector<std::string> arguments;
    /// How long a written translation waits for WhatsApp's send button before it is left as a draft.
    std::chrono::milliseconds sendConfirmationTime = std::chrono::seconds(5);
};

}  // namespace vexilo::whatsapp
