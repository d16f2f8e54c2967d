// The tray menu over the probe's controller, with or without a stand-in WhatsApp section; "menu" selects it
// for dump.
#include <QMenu>

#include "RecordingWhatsAppLink.h"
#include "ShellProbe.h"
#include "app/TrayMenu.h"
#include "app/shell/update/AppUpdate.h"
#include "app/shell/update/RecordingUpdateSystem.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeOperatingSystemVersion.h"

namespace vexilo::probes {

/// What the tray menu needs besides the controller: an updater that never checks, and the WhatsApp stand-in.
struct ShellProbe::TrayMenuRig {
    platform::FakeClock clock;
    platform::FakeOperatingSystemVersion operatingSystem{12};
    shell::RecordingInstallerProcess installer;
    shell::RecordingRelauncher relauncher;
    shell::AppUpdate updater{shell::AppUpdateSettings{}, {clock, operatingSystem, installer, relauncher}};
    std::vector<std::string> whatsAppCalls;
    vexilo::testing::RecordingWhatsAppLink whatsApp{whatsAppCalls};
    std::unique_ptr<app::TrayMenu> menu;
};

/// "menu" or "menu whatsapp": builds the tray menu anew and makes it the current window.
void ShellProbe::trayMenu(const QString& argument) {
    if (!trayMenu_) {
        trayMenu_.reset(new TrayMenuRig);
    }
    auto* whatsApp = argument == QStringLiteral("whatsapp") ? &trayMenu_->whatsApp : nullptr;
    trayMenu_->menu = std::make_unique<app::TrayMenu>(*rig_.controller, trayMenu_->updater, whatsApp,
                                                      app::TrayMenuActions{[] {}, [] {}, [] {}});
    currentWindow_ = QStringLiteral("menu");
}

QWidget* ShellProbe::trayMenuWindow() const {
    if (!trayMenu_ || !trayMenu_->menu) {
        throw ProbeFailure("no tray menu: run \"menu\" first");
    }
    return trayMenu_->menu.get();
}

void ShellProbe::destroy(TrayMenuRig* rig) {
    delete rig;
}

}  // namespace vexilo::probes
