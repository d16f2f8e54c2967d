/*
 * Keeps the set of QMenus currently shown by filtering every event the application delivers,
 * adding a menu on Show and removing it on Hide. When a removal leaves the set empty, onEnd is
 * called. A menu destroyed while shown is removed through its destroyed signal, by the same path
 * as a hide, so it can also end the tracking. stop removes the filter and empties the set without
 * calling onEnd.
 */
#include "app/whatsapp/history/DesktopMenuTracking.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>

namespace vexilo::whatsapp {

DesktopMenuTracking::~DesktopMenuTracking() {
    stop();
}

void DesktopMenuTracking::start() {
    if (observing_ || QCoreApplication::instance() == nullptr) {
        return;
    }
    observing_ = true;
    QCoreApplication::instance()->installEventFilter(this);
}

void DesktopMenuTracking::stop() {
    if (observing_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    observing_ = false;
    for (const QObject* menu : tracked_) {
        disconnect(menu, &QObject::destroyed, this, nullptr);
    }
    tracked_.clear();
}

void DesktopMenuTracking::begin(const QMenu& menu) {
    // insert reports false for a menu already in the set, so a second Show of the same menu
    // connects nothing twice.
    if (tracked_.insert(&menu).second) {
        // A menu destroyed while open sends no hide this filter could still recognise as a menu's.
        connect(&menu, &QObject::destroyed, this, &DesktopMenuTracking::forget);
    }
}

void DesktopMenuTracking::end(const QObject& menu) {
    if (tracked_.erase(&menu) == 0) {
        return;
    }
    disconnect(&menu, &QObject::destroyed, this, nullptr);
    if (tracked_.empty() && onEnd_) {
        onEnd_();
    }
}

void DesktopMenuTracking::forget(QObject* menu) {
    end(*menu);
}

bool DesktopMenuTracking::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        if (const auto* menu = qobject_cast<QMenu*>(watched)) {
            if (event->type() == QEvent::Show) {
                begin(*menu);
            } else {
                end(*menu);
            }
        }
    }
    // Always false: every event still reaches its target, and the filter only observes.
    return false;
}

}  // namespace vexilo::whatsapp
