/// \file
/// Notices the user scrolling or dragging over WhatsApp's chat (the pointer's events of other applications)
/// and asks for a new alignment shortly afterwards: at most one call per 0.08 s, each 0.08 s after the
/// first event that found none pending. Main thread only.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/desktop/PointerEventSource.h"
#include "vexilo/platform/Clock.h"

namespace vexilo::whatsapp {

class WhatsAppHistoryScrollMonitor {
  public:
    static constexpr std::chrono::milliseconds kDelay{80};

    /// Without a source, the session's pointer on X11. `clock` outlives the monitor.
    explicit WhatsAppHistoryScrollMonitor(
        platform::Clock& clock = platform::SystemClock::shared(),
        std::unique_ptr<platform::desktop::PointerEventSource> source = nullptr);
    ~WhatsAppHistoryScrollMonitor();
    WhatsAppHistoryScrollMonitor(const WhatsAppHistoryScrollMonitor&) = delete;
    WhatsAppHistoryScrollMonitor& operator=(const WhatsAppHistoryScrollMonitor&) = delete;

    /// Whether the pointer at a screen point (origin at the top-left corner of the primary screen) stands
    /// over the followed WhatsApp chat. Unset: nothing is ever delivered.
    std::function<bool(double x, double y)> containsPoint;
    /// Called on the main thread after a scroll or drag over the chat.
    std::function<void()> onScroll;

    /// Starts watching the pointer unless it is watched already; without the pointer's events it stays
    /// inactive (the next start tries again).
    void start();
    /// Stops watching and drops a pending delivery.
    void stop();
    bool active() const { return active_; }

  private:
    void handle(const platform::desktop::PointerEvent& event);
    QCoro::Task<> deliverLater(std::shared_ptr<platform::StopFlag> pending);

    platform::Clock& clock_;
    std::unique_ptr<platform::desktop::PointerEventSource> source_;
    /// Receives the source's events on the main thread; its queued calls die with it.
    std::unique_ptr<QObject> receiver_;
    bool active_ = false;
    std::shared_ptr<platform::StopFlag> pending_;
};

}  // namespace vexilo::whatsapp
