#include "app/whatsapp/history/WhatsAppHistoryScroll.h"

#include <QMetaObject>

#include "platform/desktop/X11PointerEventSource.h"

namespace vexilo::whatsapp {

using platform::desktop::PointerEvent;

WhatsAppHistoryScrollMonitor::WhatsAppHistoryScrollMonitor(
    platform::Clock& clock, std::unique_ptr<platform::desktop::PointerEventSource> source)
    : clock_(clock),
      source_(source ? std::move(source) : std::make_unique<platform::desktop::X11PointerEventSource>()) {}

WhatsAppHistoryScrollMonitor::~WhatsAppHistoryScrollMonitor() {
    stop();
}

void WhatsAppHistoryScrollMonitor::start() {
    if (active_)
        return;
    receiver_ = std::make_unique<QObject>();
    QObject* receiver = receiver_.get();
    // The source calls on its own thread; the work runs on the main thread, and not at all once the
    // receiver is gone.
    const bool started = source_->start(
        [this, receiver](const PointerEvent& event) {
            QMetaObject::invokeMethod(
                receiver, [this, event] { handle(event); }, Qt::QueuedConnection);
        },
        [this, receiver] {
            QMetaObject::invokeMethod(
                receiver, [this] { active_ = false; }, Qt::QueuedConnection);
        });
    if (!started) {
        receiver_.reset();
        return;
    }
    active_ = true;
}

void WhatsAppHistoryScrollMonitor::stop() {
    // Also after a lost delivery, whose thread may still be ending: nothing of it outlives this call.
    source_->stop();
    receiver_.reset();
    active_ = false;
    if (pending_) {
        const auto pending = std::move(pending_);
        pending->stop();
    }
}

void WhatsAppHistoryScrollMonitor::handle(const PointerEvent& event) {
    if (!active_ || !containsPoint || pending_)
        return;
    if (!containsPoint(event.x, event.y))
        return;
    pending_ = std::make_shared<platform::StopFlag>();
    deliverLater(pending_);
}

QCoro::Task<> WhatsAppHistoryScrollMonitor::deliverLater(std::shared_ptr<platform::StopFlag> pending) {
    auto sleeping = clock_.sleepUnlessStopped(kDelay, pending);
    co_await std::move(sleeping);
    // A stopped delivery belongs to a monitor that was stopped or is gone: nothing of it may be touched.
    if (pending->stopped())
        co_return;
    pending_.reset();
    if (onScroll)
        onScroll();
}

}  // namespace vexilo::whatsapp
