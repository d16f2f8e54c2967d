/// \file
/// Tells whether any menu of this application is open, and when the last open one closed, by watching the
/// menus' show and hide events.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

#include "app/whatsapp/overlay/OverlayControllerParts.h"

class QMenu;

namespace vexilo::whatsapp {

class QtMenuTracker final : public QObject, public OverlayMenuTracking {
    Q_OBJECT

  public:
    ~QtMenuTracker() override;
    void start() override;
    void stop() override;
    bool isActive() const override;
    void setOnEnd(std::function<void()> callback) override { onEnd_ = std::move(callback); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool running_ = false;
    std::vector<QPointer<QMenu>> open_;
    std::function<void()> onEnd_;
};

}  // namespace vexilo::whatsapp
