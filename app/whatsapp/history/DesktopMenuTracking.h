/// \file
/// Whether any menu of this application is open, and when the last open one closed, from the show and hide
/// events of every QMenu the application delivers. The overlay creates, starts and stops the one tracker; the
/// sidebar is told through the integration and holds still while it answers true. Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <set>

#include "app/whatsapp/overlay/OverlayControllerParts.h"

class QMenu;

namespace vexilo::whatsapp {

class DesktopMenuTracking final : public QObject, public OverlayMenuTracking {
    Q_OBJECT

  public:
    ~DesktopMenuTracking() override;

    /// Watches the application's menus; nothing when already watching or without an application.
    void start() override;
    /// Stops watching and forgets the open menus without telling `onEnd`.
    void stop() override;
    bool active() const { return !tracked_.empty(); }
    bool isActive() const override { return active(); }
    void setOnEnd(std::function<void()> callback) override { onEnd_ = std::move(callback); }

    void begin(const QMenu& menu);
    /// The last open menu closing calls `onEnd`; a menu never seen opening changes nothing.
    void end(const QObject& menu);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void forget(QObject* menu);

    bool observing_ = false;
    /// The open menus, by identity only: a destroyed one is forgotten through its destroyed signal.
    std::set<const QObject*> tracked_;
    std::function<void()> onEnd_;
};

}  // namespace vexilo::whatsapp
