/// \file
/// A button that opens the one settings window: it calls the function its owner gives, which shows, raises
/// and activates that window.
#pragma once

#include <QPushButton>
#include <functional>

namespace vexilo::shell {

class CompatibleSettingsButton final : public QPushButton {
    Q_OBJECT

  public:
    using OpenSettings = std::function<void()>;

    explicit CompatibleSettingsButton(const QString& label, OpenSettings openSettings,
                                      QWidget* parent = nullptr);
};

/// Shows `window`, brings it to the front and gives it the keyboard.
void showAndActivate(QWidget& window);

}  // namespace vexilo::shell
