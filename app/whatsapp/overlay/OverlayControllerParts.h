/// \file
/// What the overlay controller drives but does not build itself: its button panel, the on-screen visibility
/// test, the Return-key hook, the menu tracker, the status file with its notices and alert, and the voice
/// flow. Each is a small interface; the program supplies the real ones, the tests recording fakes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/whatsapp/overlay/WhatsAppContext.h"
#include "platform/desktop/ScreenRect.h"

namespace vexilo::whatsapp {

class OverlayController;

/// The floating panel with its round button. Frames are in the panel's bottom-left form (overlayFrame).
class OverlayButtonPanel {
  public:
    virtual ~OverlayButtonPanel() = default;
    virtual bool sendReady() const = 0;
    // Each change redraws the button.
    virtual void setSendReady(bool sendReady) = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void setAuto(bool automatic) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    /// The button's label for assistive technology.
    virtual void setAccessibilityLabel(const std::string& label) = 0;

    virtual platform::desktop::ScreenRect frame() const = 0;
    virtual void setFrame(const platform::desktop::ScreenRect& frame) = 0;
    virtual bool isVisible() const = 0;
    /// In front of other windows, without activating this application.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    /// The window-list number of the panel's window.
    virtual std::uint32_t windowNumber() const = 0;
    /// The height of the primary screen, 0 without one.
    virtual double primaryScreenHeight() const = 0;
};

/// Where the button stands among the windows on screen.
struct OverlayButtonPlacement {
    /// "exposed", "targetUnavailable", "ambiguousTarget", "covered" or "invalidBounds".
    std::string result;
    /// The panel lies behind the target window and must be ordered in front.
    bool needsRaise = false;
    bool exposed() const { return result == "exposed"; }
};

class OverlayPlacementReader {
  public:
    virtual ~OverlayPlacementReader() = default;
    /// On a fresh window list.
    virtual OverlayButtonPlacement readPlacement(pid_t targetPID, const platform::desktop::ScreenRect& targetBounds,
                                           const platform::desktop::ScreenRect& controlBounds,
                                           std::uint32_t overlayID, bool requireContained) = 0;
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

/// The translated-voice flow, made on first use.
class OverlayVoiceFlow {
  public:
    virtual ~OverlayVoiceFlow() = default;
    virtual bool isActive() const = 0;
    virtual bool isRecording() const = 0;
    /// WhatsApp's own recorder is being driven.
    virtual bool routingNative() const = 0;
    virtual void cancel() = 0;
    /// Whether the flow may go on in this context.
    virtual bool validate(const WhatsAppContext& context) = 0;
    virtual void click(const WhatsAppContext& context) = 0;
};

struct OverlayControllerParts {
    std::unique_ptr<OverlayButtonPanel> panel;
    std::unique_ptr<OverlayPlacementReader> visibility;
    std::unique_ptr<OverlayKeyHook> enterHook;
    std::unique_ptr<OverlayMenuTracking> menus;
    std::unique_ptr<OverlayNotices> notices;
    std::function<std::unique_ptr<OverlayVoiceFlow>(OverlayController&)> makeVoice;
    /// Restores the system's default input when an earlier voice message left it switched.
    std::function<void()> recoverNativeVoiceRoute;
};

}  // namespace vexilo::whatsapp
