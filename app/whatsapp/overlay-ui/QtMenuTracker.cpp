/*
 * Tracks this application's open menus through an event filter installed on the application. Show
 * adds a menu and Hide removes it. QPointer entries become null when a menu is destroyed, so
 * isActive ignores them. The end callback fires when a hide leaves no menu listed.
 */
#include "app/whatsapp/overlay-ui/QtMenuTracker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <algorithm>

namespace vexilo::whatsapp {

QtMenuTracker::~QtMenuTracker() { stop(); }

void QtMenuTracker::start() {
    // Without an application object, nothing is installed and running_ stays false, so a later
    // start can still take effect.
    if (running_ || QCoreApplication::instance() == nullptr) return;
    running_ = true;
    QCoreApplication::instance()->installEventFilter(this);
}

void QtMenuTracker::stop() {
    if (!running_) return;
    running_ = false;
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
    open_.clear();
}

bool QtMenuTracker::isActive() const {
    return std::any_of(open_.begin(), open_.end(), [](const QPointer<QMenu>& menu) { return menu != nullptr; });
}

bool QtMenuTracker::eventFilter(QObject* watched, QEvent* event) {
    auto* menu = qobject_cast<QMenu*>(watched);
    if (menu == nullptr || (event->type() != QEvent::Show && event->type() != QEvent::Hide)) return false;
    // Drops destroyed menus and this menu first, so a menu shown twice is listed only once.
    std::erase_if(open_, [menu](const QPointer<QMenu>& open) { return open == nullptr || open == menu; });
    if (event->type() == QEvent::Show) {
        open_.emplace_back(menu);
    } else if (open_.empty() && onEnd_) {
        onEnd_();
    }
    // Returns false so the menu still receives its own events.
    return false;
}

}  // namespace vexilo::whatsapp
