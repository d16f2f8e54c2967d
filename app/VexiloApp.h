/// \file
/// The application: the one session controller (built once, on launch), the conversation window "Vexilo"
/// (one at a time, built anew when reopened), the settings window (one at a time, fresh each opening), the
/// tray icon with its menu, and the delegate every quit request goes through. The program lives on when its
/// last window closes, unless no tray host can show the icon.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "app/TranslatorAppDelegate.h"
#include "app/TrayMenu.h"
#include "app/account-ui/PlatformAccountState.h"
#include "app/session/NativeAppController.h"
#include "app/shell/conversation/MainConversationView.h"
#include "app/shell/settings/AccountProfileSource.h"
#include "app/shell/update/AppUpdate.h"
#include "app/shell/windows/ConversationWindowPinning.h"
#include "app/widgets/WindowPlatform.h"

namespace vexilo::app {

/// What a settings window is built over; all of it outlives the window.
struct SettingsWindowParts {
    session::NativeAppController& controller;
    shell::AccountProfileSource& profile;
    shell::ConversationWindowPinning& pinning;
    widgets::WindowPlatform& windowPlatform;
};

/// What the application is made of; system() gives the program's own.
struct AppServices {
    std::function<std::unique_ptr<session::NativeAppController>()> makeController;
    DelegateServices delegate;
    accountui::PlatformAccountState* accountState = nullptr;
    shell::AppUpdate* updater = nullptr;
    /// Absent until the program links it.
    whatsapp::WhatsAppDesktopLink* whatsApp = nullptr;
    /// Builds a new settings window; the application owns it until it closes.
    std::function<QWidget*(const SettingsWindowParts& parts)> makeSettingsWindow;
    /// Whether a tray host can show the icon (none under a bare Xvfb and on some desktops).
    std::function<bool()> trayAvailable;
    widgets::WindowPlatform* windowPlatform = nullptr;
    platform::PreferencesStore preferences;

    static AppServices system();
};

/// Main thread; made after the QApplication, lives until the event loop ends.
class VexiloApp final : public QObject {
    Q_OBJECT

  public:
    static constexpr QSize kDefaultSize{490, 180};
    static constexpr QSize kMinimumSize{400, 140};
    static constexpr int kSettingsWidth = 660;

    explicit VexiloApp(AppServices services, QObject* parent = nullptr);
    ~VexiloApp() override;

    /// Builds the controller, the tray icon and the conversation window, then runs the delegate's launch.
    void launch(const QStringList& arguments);

    /// Opens the conversation window, or brings the open one forward, and activates it.
    void showConversation();
    /// Opens the settings window, or brings the open one forward.
    void openSettings();
    /// Every quit request: the delegate's decision.
    void requestQuit();

    session::NativeAppController* controller() const { return controller_.get(); }
    TranslatorAppDelegate& delegate() { return *delegate_; }
    shell::MainConversationView* conversationWindow() const { return conversation_; }
    QWidget* settingsWindow() const { return settings_; }
    TrayMenu* trayMenu() const { return menu_.get(); }
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    shell::MainConversationView* buildConversationWindow();
    void refreshWindowAccount();

    AppServices services_;
    shell::ConversationWindowPinning pinning_;
    /// The account state's profile as the settings window follows it.
    shell::AccountProfileSource settingsProfile_;
    std::unique_ptr<session::NativeAppController> controller_;
    std::unique_ptr<TranslatorAppDelegate> delegate_;
    bool trayShown_ = false;
    std::unique_ptr<TrayMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QPointer<shell::MainConversationView> conversation_;
    QPointer<QWidget> settings_;
};

}  // namespace vexilo::app
