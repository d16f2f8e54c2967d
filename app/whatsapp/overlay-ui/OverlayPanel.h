/// \file
/// A borderless floating window that never takes the keyboard or activates this application, shown on every
/// workspace: the overlay's button panel, and (on top and letting the mouse through) its quota notice.
#pragma once

#include <QWidget>

namespace vexilo::widgets {
class WindowPlatform;
}

namespace vexilo::whatsapp {

class OverlayPanel final : public QWidget {
    Q_OBJECT

  public:
    enum class Kind { button, notice };

    /// Sticky through `platform`, which outlives the panel.
    OverlayPanel(widgets::WindowPlatform& platform, Kind kind);

  protected:
    bool event(QEvent* event) override;

  private:
    widgets::WindowPlatform& platform_;
};

}  // namespace vexilo::whatsapp
