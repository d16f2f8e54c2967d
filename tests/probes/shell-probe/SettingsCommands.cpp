// The probe's settings window: opened as the conversation window's settings button opens it, closed, and the
// figures its dump adds.
#include "ShellProbe.h"
#include "app/account-ui/AccountViews.h"
#include "app/account-ui/team/TeamSettingsView.h"
#include "app/browser/settings/BrowserExtensionSettingsView.h"
#include "app/shell/settings/SettingsPage.h"
#include "app/shell/settings/TranslatorSettingsView.h"
#include "app/shell/windows/SettingsWindowFit.h"
#include "app/widgets/WindowPlatform.h"
#include "browser-integration/BrowserExtensionIntegration.h"

namespace vexilo::probes {

/// No argument: open (or raise) the settings window and make it the current window; "close": close it and
/// return to the conversation window.
void ShellProbe::settings(const QString& argument) {
    if (argument == QStringLiteral("close")) {
        settings_.reset();
        currentWindow_ = QStringLiteral("conversation");
        return;
    }
    if (!argument.isEmpty()) {
        throw ProbeFailure("settings takes no argument or \"close\"");
    }
    openSettings();
    currentWindow_ = QStringLiteral("settings");
}

void ShellProbe::openSettings() {
    if (!settings_) {
        // The WhatsApp page comes from its own part of the application. The browser page works on the probe's
        // home and installation, and Chrome counts as not found so a click never starts one.
        shell::SettingsPageFactories pages;
        pages.account = accountui::accountViewFactories(accountState()).settingsPage;
        pages.team = [this] { return new accountui::TeamSettingsView(accountState()); };
        pages.browser = [] {
            return new browsersettings::BrowserExtensionSettingsView(
                std::make_unique<browserintegration::BrowserExtensionIntegration>(
                    browserintegration::IntegrationPaths::current(),
                    platform::PreferencesStore::named(platform::kAppPreferencesDomain),
                    std::make_unique<browserintegration::ClosedDesktop>()),
                browsersettings::applicationActivation());
        };
        settings_ = std::make_unique<shell::TranslatorSettingsView>(
            *rig_.controller, profiles_, std::move(pages), pinning_, widgets::WindowPlatform::desktop());
        settings_->move(540, 60);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

nlohmann::ordered_json ShellProbe::settingsFigures() const {
    const shell::ControlView& view = settings_->controlView();
    return {{"shownTab", std::string(shell::caseName(view.shownTab()))},
            {"pageAreaHeight", view.pageAreaHeight()},
            {"windowHeight", view.windowHeight()}};
}

}  // namespace vexilo::probes
