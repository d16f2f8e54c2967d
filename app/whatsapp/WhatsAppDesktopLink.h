/// \file
/// What the application's account state, delegate, menu and controller factory use of the WhatsApp Desktop
/// integration: its start and stop, the overlay's quota, the sidebar's account storage, translation flag and
/// capture hook, and the menu section. The integration object implements it; until the program links one the
/// application holds none and skips these calls. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/Json.h"

class QMenu;

namespace vexilo::whatsapp {

class WhatsAppDesktopLink {
  public:
    /// Messages the sidebar captured for recording, and the account scope they were captured under.
    using CaptureHook =
        std::function<void(const std::vector<common::JsonObject>& records, const std::string& scope)>;

    virtual ~WhatsAppDesktopLink() = default;

    /// Both tolerate repeated calls.
    virtual void start() = 0;
    virtual void stop() = 0;
    /// The overlay's text and voice quota flags.
    virtual void updateQuota(bool text, bool voice) = 0;
    /// The sidebar drops everything of the previous account and reopens on the current account folder.
    virtual void resetAccountStorage() = 0;
    /// Whether the sidebar may queue translations.
    virtual void setTranslationAvailable(bool available) = 0;
    virtual void setOnCapture(CaptureHook hook) = 0;
    /// Appends the section "WhatsApp 本体翻译" with its status line and controls.
    virtual void addMenuSection(QMenu& menu) = 0;
};

}  // namespace vexilo::whatsapp
