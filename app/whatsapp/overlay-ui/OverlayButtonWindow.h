/// \file
/// The overlay's button panel as the controller drives it: an OverlayPanel holding one SendControl. Frames
/// are kept in the panel's bottom-left form and converted back to Qt's top-left screen coordinates with the
/// primary screen's height; the window-list number is the panel's native window on X11.
#pragma once

#include "app/whatsapp/overlay-ui/OverlayPanel.h"
#include "app/whatsapp/overlay-ui/SendControl.h"
#include "app/whatsapp/overlay/OverlayControllerParts.h"

namespace vexilo::whatsapp {

class OverlayButtonWindow final : public OverlayButtonPanel {
  public:
    explicit OverlayButtonWindow(widgets::WindowPlatform& platform);

    void setOwner(SendControlOwner* owner) override { control_->setOwner(owner); }
    bool sendReady() const override { return control_->sendReady(); }
    bool isAuto() const override { return control_->isAuto(); }
    void setSendReady(bool sendReady) override { control_->setSendReady(sendReady); }
    void setBusy(bool busy) override { control_->setBusy(busy); }
    void setAuto(bool automatic) override { control_->setAuto(automatic); }
    void setToolTip(const std::string& text) override;
    void setAccessibilityLabel(const std::string& label) override;

    platform::desktop::ScreenRect frame() const override { return frame_; }
    void setFrame(const platform::desktop::ScreenRect& frame) override;
    platform::desktop::ScreenRect controlFrame() const override;
    bool isVisible() const override { return panel_.isVisible(); }
    void showInFront() override;
    void hide() override { panel_.hide(); }
    std::uint32_t windowNumber() const override;
    double primaryScreenHeight() const override;

    OverlayPanel& panel() { return panel_; }
    SendControl& control() { return *control_; }

  private:
    OverlayPanel panel_;
    SendControl* control_;  // owned by the panel
    platform::desktop::ScreenRect frame_;
};

}  // namespace vexilo::whatsapp
