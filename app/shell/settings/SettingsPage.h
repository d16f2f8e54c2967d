/// \file
/// The frame of one settings page: a scroll area over a vertical stack of the page's cards (18 apart, 20 from
/// every edge) that reports the stack's natural height, whatever height the page area gives it.
#pragma once

#include <QScrollArea>
#include <vector>

#include "app/shell/settings/NativeSettingsTab.h"

class QVBoxLayout;

namespace vexilo::shell {

class SettingsPage final : public QScrollArea {
    Q_OBJECT

  public:
    SettingsPage(NativeSettingsTab tab, const std::vector<QWidget*>& cards, QWidget* parent = nullptr);

    NativeSettingsTab tab() const { return tab_; }
    /// The stack's height at the page's current width.
    int naturalHeight() const;

  signals:
    /// After every layout of the stack, later from the event loop.
    void heightMeasured(NativeSettingsTab tab, int height);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void requestMeasurement();

    NativeSettingsTab tab_;
    QWidget* stack_;
    bool measurementPending_ = false;
};

}  // namespace vexilo::shell
