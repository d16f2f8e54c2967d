/// \file
/// The shell's windows on the session controller the shell tests use (the real core in a private home, the
/// session fakes), driven one script line at a time: account and updater state, session steps, provider
/// events, errors, the settings window, window placement, scrolling, clicks and choices by visible text,
/// typing into a field found by its placeholder, keys to the focused window, waiting for a dialog or for the
/// account state to be idle, and dumps.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ControllerRig.h"
#include "account/client/AccountRecords.h"
#include "app/shell/settings/AccountProfileSource.h"
#include "app/shell/windows/ConversationWindowPinning.h"

namespace vexilo::accountui {
class PlatformAccountState;
}

namespace vexilo::shell {
class MainConversationView;
class TranslatorSettingsView;
}  // namespace vexilo::shell

namespace vexilo::probes {

/// A script line the probe cannot follow; its text says why.
class ProbeFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ShellProbe {
  public:
    ShellProbe();
    ~ShellProbe();

    /// Follows one line: a command word and its argument.
    void run(const QString& line);
    /// The commands, one per line, for the usage text.
    static QStringList commandNames();

  private:
    using Command = void (ShellProbe::*)(const QString& argument);
    /// A window the window commands can act on, and the figures its dump adds.
    struct ProbeWindow {
        QWidget* widget;
        std::function<nlohmann::ordered_json()> extras;
    };

    static const std::map<QString, Command>& commands();

    // ConversationCommands.cpp
    void setProfile(const QString& argument);
    void setUpdateOffer(const QString& argument);
    void start(const QString& argument);
    void release(const QString& argument);
    void stop(const QString& argument);
    void providerEvent(const QString& argument);
    void controllerError(const QString& argument);

    // SettingsCommands.cpp
    void settings(const QString& argument);
    /// Shows and raises the one settings window, built fresh when none is open.
    void openSettings();
    nlohmann::ordered_json settingsFigures() const;

    // WindowCommands.cpp
    void selectWindow(const QString& argument);
    void place(const QString& argument);
    void resize(const QString& argument);
    void scroll(const QString& argument);
    void click(const QString& argument);
    void choose(const QString& argument);
    void typeText(const QString& argument);
    void pressKey(const QString& argument);
    void waitDialog(const QString& argument);
    void dump(const QString& argument);
    void picture(const QString& argument);

    // AccountCommands.cpp
    struct AccountRig;
    static void destroy(AccountRig* rig);
    /// The fake service, and the account client and the account state on its origin.
    void makeAccount();
    accountui::PlatformAccountState& accountState();
    void origin(const QString& argument);
    void accountProfile(const QString& argument);
    void answers(const QString& argument);
    void requestLog(const QString& argument);
    void signIn(const QString& argument);
    void refresh(const QString& argument);
    void signOut(const QString& argument);
    void waitAccount(const QString& argument);
    void waitWeb(const QString& argument);
    void navigate(const QString& argument);

    /// The team the fake service holds from now on.
    void team(const QString& argument);

    // TeamCommands.cpp
    void waitTeam(const QString& argument);
    void manage(const QString& argument);
    void menuItem(const QString& argument);
    /// The open "管理" menu of the team page.
    QWidget* teamMenuWindow() const;

    // TrayMenuCommands.cpp
    struct TrayMenuRig;
    static void destroy(TrayMenuRig* rig);
    void trayMenu(const QString& argument);
    QWidget* trayMenuWindow() const;

    ProbeWindow window(const QString& name);
    ProbeWindow currentWindow() { return window(currentWindow_); }
    /// Starts a session as the window's start button does.
    void beginStart();
    /// Lets queued calls, deferred fits and deletions run.
    static void settle();

    session::testing::ControllerRig rig_;
    std::unique_ptr<AccountRig, void (*)(AccountRig*)> account_{nullptr, &ShellProbe::destroy};
    shell::ConversationWindowPinning pinning_;
    std::optional<account::PlatformProfile> profile_;
    std::vector<QCoro::Task<>> tasks_;
    shell::AccountProfileSource profiles_;
    std::unique_ptr<shell::MainConversationView> conversation_;
    std::unique_ptr<shell::TranslatorSettingsView> settings_;
    QString currentWindow_ = QStringLiteral("conversation");
    std::unique_ptr<TrayMenuRig, void (*)(TrayMenuRig*)> trayMenu_{nullptr, &ShellProbe::destroy};
    QPointer<QMenu> teamMenu_;
};

}  // namespace vexilo::probes
