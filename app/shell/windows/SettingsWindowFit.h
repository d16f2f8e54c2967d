/// \file
/// Makes the height of a window follow the height its content asks for, keeping the window's top edge in
/// place and the window within the screen's available area. Each fit runs later from the event loop, after
/// the current layout.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <optional>

class QWidget;

namespace vexilo::shell {

/// The window's new outer frame for content of `desiredHeight`, or nothing when the window stays as it is.
/// `frameExtra` is the height the frame adds to the content (title bar and borders); `available` the
/// available area of the window's screen, absent without a screen.
std::optional<QRect> fittedFrame(const QRect& frame, int frameExtra, const std::optional<QRect>& available,
                                 double desiredHeight);

class SettingsWindowFit final : public QObject {
    Q_OBJECT

  public:
    /// Fits `window` (a top-level widget, also the owner).
    explicit SettingsWindowFit(QWidget& window);

    /// The content height the window should take; fitted later. 0 or not a number leaves the window alone.
    void setHeight(double height);
    double height() const { return desiredHeight_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void requestFit();
    void fit();

    QWidget& window_;
    double desiredHeight_ = 0;
    QPointer<QWidget> lastWindow_;
    std::optional<double> appliedHeight_;
};

}  // namespace vexilo::shell
