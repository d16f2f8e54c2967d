/// \file
/// The settings window: 660 wide, its height fitted to the content, floating while the conversation window is
/// pinned (never on every workspace). Built fresh for each opening by its owner.
#pragma once

#include <QWidget>

#include "app/shell/settings/ControlView.h"

namespace vexilo::session {
class NativeAppController;
}

namespace vexilo::widgets {
class WindowPlatform;
}

namespace vexilo::shell {

class AccountProfileSource;
class ConversationWindowLevel;
class ConversationWindowPinning;
class SettingsWindowFit;

class TranslatorSettingsView final : public QWidget {
    Q_OBJECT

  public:
    /// `controller`, `profile`, `pinning` and `windowPlatform` outlive the window.
    TranslatorSettingsView(session::NativeAppController& controller, AccountProfileSource& profile,
                           SettingsPageFactories factories, ConversationWindowPinning& pinning,
                           widgets::WindowPlatform& windowPlatform, QWidget* parent = nullptr);

    ControlView& controlView() const { return *content_; }
    SettingsWindowFit& fit() const { return *fit_; }

  private:
    ControlView* content_;
    ConversationWindowLevel* level_;
    SettingsWindowFit* fit_;
};

}  // namespace vexilo::shell
