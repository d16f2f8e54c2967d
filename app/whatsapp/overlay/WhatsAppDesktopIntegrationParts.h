/// \file
/// What the WhatsApp integration uses of the overlay controller and of the chat-history sidebar model:
/// each of those classes implements one of these, and the integration's tests implement them with fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/whatsapp/WhatsAppDesktopLink.h"
#include "app/whatsapp/overlay/WhatsAppContext.h"

namespace vexilo::whatsapp {

/// The overlay controller: floating button, Return-key takeover and voice flow. Main thread only.
class OverlayControl {
  public:
    virtual ~OverlayControl() = default;

    virtual bool started() const = 0;
    /// The "enabled" preference.
    virtual bool enabled() const = 0;
    /// A translation or send is running.
    virtual bool busy() const = 0;
    /// The voice-message controller is active.
    virtual bool voiceActive() const = 0;
    virtual const std::string& lastMessage() const = 0;
    /// The WhatsApp context of the last refresh.
    virtual const std::optional<WhatsAppContext>& context() const = 0;
    /// The Return-key hook is running.
    virtual bool enterHookActive() const = 0;
    /// The send control reports that a draft can be sent.
    virtual bool sendReady() const = 0;
    /// A menu of the application is tracking, or the overlay's own menu is open.
    virtual bool menuTrackingActive() const = 0;
    virtual bool menuOpen() const = 0;
    virtual bool recentlyTyping() const = 0;
    /// Per-chat automatic translate-then-send and send language, with their fallbacks.
    virtual bool autoFor(const std::string& chat) const = 0;
    virtual std::string languageFor(const std::string& chat) const = 0;

    virtual void start(bool standalone) = 0;
    virtual void stop() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void toggleAuxiliaryWindows() = 0;
    virtual void tick() = 0;
    /// Translates the current draft into the composer without sending it.
    virtual void preview() = 0;
    /// Forgets the last translation written into a composer.
    virtual void clearPrepared() = 0;
    /// Moves the epoch on, so results of work started before are dropped.
    virtual void advanceEpoch() = 0;

    /// Answers whether an auxiliary window (the sidebar) holds the keyboard.
    virtual void setAuxiliaryOwnsKeyboard(std::function<bool()> hook) = 0;
    virtual void setOnStateChanged(std::function<void()> hook) = 0;
};

/// The chat-history sidebar model. Main thread only.
class HistorySidebarControl {
  public:
    virtual ~HistorySidebarControl() = default;

    /// One step of the sidebar's cycle for the overlay's latest context.
    virtual void sync(const std::optional<WhatsAppContext>& context, bool featureEnabled,
                      bool anchorExposed) = 0;
    virtual void stop() = 0;
    /// Grows with every change of the sidebar.
    virtual std::int64_t revision() const = 0;
    /// The sidebar's panel holds the keyboard.
    virtual bool ownsKeyboard() const = 0;

    virtual void setOnChange(std::function<void()> hook) = 0;
    virtual void setMenusAreTracking(std::function<bool()> hook) = 0;
    virtual void setUserIsTyping(std::function<bool()> hook) = 0;

    // What the account state and the session factory reach through the integration.
    /// Drops everything of the previous account; the cache follows the new account folder.
    virtual void resetAccountStorage() = 0;
    /// The account may translate text; without it the sidebar is hidden and queues nothing.
    virtual void setTranslationAvailable(bool available) = 0;
    /// Receives the messages the sidebar captured, with the account scope they were captured under.
    virtual void setOnCapture(WhatsAppDesktopLink::CaptureHook hook) = 0;
};

}  // namespace vexilo::whatsapp
