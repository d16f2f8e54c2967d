/*
 * A click calls the function the owner gave the button, and does nothing when that function is
 * empty. showAndActivate shows a window, raises it and gives it the keyboard.
 */
#include "app/shell/windows/CompatibleSettingsButton.h"

namespace vexilo::shell {

CompatibleSettingsButton::CompatibleSettingsButton(const QString& label, OpenSettings openSettings,
                                                   QWidget* parent)
    : QPushButton(label, parent) {
    connect(this, &QPushButton::clicked, this, [openSettings = std::move(openSettings)] {
        if (openSettings) {
            openSettings();
        }
    });
}

void showAndActivate(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace vexilo::shell
