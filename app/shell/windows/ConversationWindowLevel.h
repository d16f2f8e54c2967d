/// \file
/// Floats the window it belongs to while the conversation window is pinned and, where asked, shows it on
/// every workspace; applied on every change and whenever the window is shown.
#pragma once

#include <QObject>

class QWidget;

namespace vexilo::widgets {
class WindowPlatform;
}

namespace vexilo::shell {

class ConversationWindowLevel final : public QObject {
    Q_OBJECT

  public:
    /// Acts on `window` (a top-level widget, also the owner); the settings window passes joinsAllSpaces
    /// false.
    ConversationWindowLevel(QWidget& window, widgets::WindowPlatform& platform, bool joinsAllSpaces = true);

    void setPinned(bool pinned);
    void setJoinsAllSpaces(bool joinsAllSpaces);
    bool pinned() const { return pinned_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply();

    QWidget& window_;
    widgets::WindowPlatform& platform_;
    bool pinned_ = false;
    bool joinsAllSpaces_;
};

}  // namespace vexilo::shell
