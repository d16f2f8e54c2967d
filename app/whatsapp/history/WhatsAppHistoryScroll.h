/// \file
/// What the sidebar model holds of the viewport reader (WhatsApp's visible rows, read on the viewport queue)
/// and of the scroll monitor (scrolls over WhatsApp's window). The model creates and drives both; reading rows
/// and watching scrolls are not built yet, so for now neither does anything.
#pragma once

#include <functional>

namespace vexilo::whatsapp {

class WhatsAppHistoryViewportReader {
  public:
    /// Forgets what was read of the previous chat. Used on the viewport queue only.
    void reset() {}
};

class WhatsAppHistoryScrollMonitor {
  public:
    /// Whether a scroll at a screen point concerns WhatsApp's window beside the sidebar.
    std::function<bool(double x, double y)> containsPoint;
    /// Called on the main thread after such a scroll.
    std::function<void()> onScroll;

    void start() {}
    void stop() {}
};

}  // namespace vexilo::whatsapp
