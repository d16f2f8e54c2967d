/// \file
/// The WhatsApp features as the program runs them: the overlay controller over its real parts (the button
/// panel, the window-list visibility test, the Return-key hook on X11, the menu tracker, the status file and
/// notices, the translated voice-message flow, the input route's repair and the program's test switches) and
/// the chat-history sidebar inside the one integration, reached by the application through
/// WhatsAppDesktopLink.
#pragma once

#include <memory>

#include "app/whatsapp/WhatsAppDesktopLink.h"
#include "app/whatsapp/overlay/OverlayController.h"
#include "app/whatsapp/overlay/WhatsAppDesktopIntegration.h"

namespace vexilo::widgets {
class WindowPlatform;
}

namespace vexilo::whatsapp {

class WhatsAppHistorySidebar;

class WhatsAppDesktopProgram final : public WhatsAppDesktopLink {
  public:
    /// Made on first use, after the QApplication; kept for the process's life.
    static WhatsAppDesktopProgram& shared();

    WhatsAppDesktopProgram(platform::PreferencesStore defaults, WhatsAppAccess& access,
                           widgets::WindowPlatform& windowPlatform);
    ~WhatsAppDesktopProgram() override;

    WhatsAppDesktopIntegration& integration() { return *integration_; }
    OverlayController& overlay() { return *overlay_; }
    WhatsAppHistorySidebar& sidebar() { return *sidebar_; }

    void start() override { integration_->start(); }
    void stop() override { integration_->stop(); }
    void updateQuota(bool text, bool voice) override { overlay_->updateQuota(text, voice); }
    void resetAccountStorage() override { integration_->resetAccountStorage(); }
    void setTranslationAvailable(bool available) override {
        integration_->setTranslationAvailable(available);
    }
    void setOnCapture(CaptureHook hook) override { integration_->setOnCapture(std::move(hook)); }
    void addMenuSection(QMenu& menu) override;

  private:
    OverlayController* overlay_;       // owned by the integration
    WhatsAppHistorySidebar* sidebar_;  // owned by the integration
    std::unique_ptr<WhatsAppDesktopIntegration> integration_;
};

/// The real parts of the overlay controller.
OverlayControllerParts programOverlayParts(WhatsAppAccess& access, widgets::WindowPlatform& windowPlatform);

}  // namespace vexilo::whatsapp
