/// \file
/// The sidebar's own window: a frameless tool window beside WhatsApp's, shown without activating this
/// application and never this application's main window. It takes the keyboard only when a click lands on it
/// while `acceptsOwnerInteraction` answers true. Its frame is kept in the bottom-left form and converted to
/// Qt's top-left screen coordinates only here.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "platform/desktop/ScreenRect.h"

namespace vexilo::whatsapp {

class HistorySidebarPanel final : public QWidget {
    Q_OBJECT

  public:
    /// With its native window made at once: positioning names it by its window number from the start.
    HistorySidebarPanel();

    /// Unset at creation, and then the panel never takes the keyboard.
    std::function<bool()> acceptsOwnerInteraction;
    bool canBecomeKey() const { return acceptsOwnerInteraction && acceptsOwnerInteraction(); }

    /// The frame in the bottom-left form, as last set.
    const platform::desktop::ScreenRect& frame() const { return frame_; }
    void setFrame(const platform::desktop::ScreenRect& frame, double primaryHeight);
    /// Fills the panel with `view`, which the panel takes.
    void setContentView(QWidget* view);
    /// The window-list number of the panel's window: its native window on X11, 0 elsewhere.
    std::uint32_t windowNumber() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void acceptFocus(bool accept);

    platform::desktop::ScreenRect frame_;
};

}  // namespace vexilo::whatsapp
