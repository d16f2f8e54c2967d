/*
 * Assembles the application from injectable services. The constructor wires the delegate and the
 * account and update signals. launch makes the controller, the tray menu and the optional tray
 * icon, shows the conversation window and then hands the arguments to the delegate. Windows are
 * built on first demand. The tray menu's quit, the desktop session ending and a window close
 * without a tray all go through requestQuit into the delegate.
 */
#include "app/VexiloApp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>

#include "app/NativeIntegration.h"
#include "app/account-ui/AccountViews.h"
#include "app/account-ui/team/TeamSettingsView.h"
#include "app/browser/settings/BrowserExtensionSettingsView.h"
#include "app/browser/voice/BrowserOutgoingVoice.h"
#include "app/shell/AppUpdateBanner.h"
#include "app/shell/ExportSaveDialog.h"
#include "app/shell/settings/TranslatorSettingsView.h"
#include "app/shell/windows/CompatibleSettingsButton.h"
#include "app/whatsapp/history/WhatsAppHistorySettingsView.h"
#include "app/whatsapp/overlay-ui/WhatsAppDesktopProgram.h"
#include "app/whatsapp/overlay-ui/WhatsAppDesktopSettingsView.h"
#include "app/widgets/SymbolIcons.h"

namespace vexilo::app {
namespace {

QWidget* settingsWindow(const SettingsWindowParts& parts, accountui::PlatformAccountState& state) {
    shell::SettingsPageFactories pages;
    pages.account = accountui::accountViewFactories(state).settingsPage;
    pages.team = [&state] { return new accountui::TeamSettingsView(state); };
    pages.whatsapp = [] {
        auto& program = whatsapp::WhatsAppDesktopProgram::shared();
        return new whatsapp::WhatsAppDesktopSettingsView(
            program.integration(), new whatsapp::WhatsAppHistorySettingsView(
                                       program.sidebar(), whatsapp::OverlayController::languages()));
    };
    pages.browser = [] { return new browsersettings::BrowserExtensionSettingsView; };
    return new shell::TranslatorSettingsView(parts.controller, parts.profile, std::move(pages), parts.pinning,
                                             parts.windowPlatform);
}

std::unique_ptr<session::NativeAppController> programController() {
    IntegrationDependencies dependencies;
    // Only the export panel and the browser voice are set here; every other dependency keeps the
    // factory's defaults.
    dependencies.controller.exportPanel = shell::exportSaveDialog();
    dependencies.browserVoice = browser::BrowserOutgoingVoice::shared();
    return NativeIntegration::makeController(std::move(dependencies));
}

}  // namespace

AppServices AppServices::system() {
    AppServices services{.preferences = platform::PreferencesStore::named(platform::kAppPreferencesDomain)};
    services.makeController = programController;
    services.delegate = DelegateServices::system();
    services.accountState = &accountui::PlatformAccountState::shared();
    services.whatsApp = &whatsapp::WhatsAppDesktopProgram::shared();
    // Linked while the system services are assembled, before any VexiloApp exists.
    services.accountState->linkWhatsApp(*services.whatsApp);
    services.updater = &shell::AppUpdate::shared();
    // Captures the account state pointer, not the services object, so the lambda stays valid after
    // the services are moved into VexiloApp.
    services.makeSettingsWindow = [state = services.accountState](const SettingsWindowParts& parts) {
        return settingsWindow(parts, *state);
    };
    services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    services.windowPlatform = &widgets::WindowPlatform::desktop();
    return services;
}

VexiloApp::VexiloApp(AppServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), pinning_(services_.preferences) {
    // This is false, so closing the last window never ends the program by itself; eventFilter
    // decides instead when no tray is shown.
    QApplication::setQuitOnLastWindowClosed(
        TranslatorAppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    // The delegate gets a copy in which the link and activate come from this app and the rest from
    // the given services.
    DelegateServices delegateServices = services_.delegate;
    delegateServices.whatsApp = services_.whatsApp;
    // Capturing this holds because the delegate is owned by the app through delegate_ and cannot
    // outlive it.
    delegateServices.activate = [this] {
        if (conversation_) {
            shell::showAndActivate(*conversation_);
        }
    };
    delegate_ = std::make_unique<TranslatorAppDelegate>(std::move(delegateServices));
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { delegate_->applicationWillTerminate(); });
    // The desktop session ending asks like any other quit.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { requestQuit(); });
    // Profile changes and updater changes both refresh the window's account state, since it shows
    // the profile and whether an update is offered.
    connect(services_.accountState, &accountui::PlatformAccountState::profileChanged, this,
            &VexiloApp::refreshWindowAccount);
    connect(services_.updater, &shell::AppUpdate::changed, this, &VexiloApp::refreshWindowAccount);
}

VexiloApp::~VexiloApp() {
    // Deleted explicitly because both windows are made without a parent that would take them down
    // with the app.
    delete conversation_;
    delete settings_;
}

void VexiloApp::launch(const QStringList& arguments) {
    controller_ = services_.makeController();
    // Read once at launch; eventFilter relies on this value to decide whether closing the window
    // quits.
    trayShown_ = services_.trayAvailable();
    // The menu is made even without a tray icon, but only a tray ever shows it.
    menu_ = std::make_unique<TrayMenu>(*controller_, *services_.updater, services_.whatsApp,
                                       TrayMenuActions{.showConversation = [this] { showConversation(); },
                                                       .openSettings = [this] { openSettings(); },
                                                       .quit = [this] { requestQuit(); }});
    if (trayShown_) {
        tray_ = std::make_unique<QSystemTrayIcon>(widgets::symbolIcon("character.bubble.fill", Qt::black));
        tray_->setToolTip(QStringLiteral("Vexilo"));
        tray_->setContextMenu(menu_.get());
        // Most Linux trays open the context menu only on a right click; a left click opens it too.
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) {
                        menu_->popup(QCursor::pos());
                    }
                });
        tray_->show();
    }
    // Shown before the delegate's launch sequence, so the delegate's activate already finds the
    // window.
    showConversation();
    delegate_->applicationDidFinishLaunching(arguments);
}

void VexiloApp::requestQuit() {
    delegate_->applicationShouldTerminate();
}

shell::MainConversationView* VexiloApp::buildConversationWindow() {
    session::NativeAppController* controller = controller_.get();
    shell::ConversationWindowParts parts;
    // The start and stop tasks are started and dropped unawaited, so the window's buttons return
    // at once.
    parts.start = [controller] { auto starting = controller->start(); };
    parts.stop = [controller] { auto stopping = controller->stop(); };
    parts.exportRecord = [controller] { controller->exportRecord(); };
    parts.openSettings = [this] { openSettings(); };
    const accountui::AccountViewFactories accountViews =
        accountui::accountViewFactories(*services_.accountState);
    parts.makeAccountHeader = accountViews.header;
    parts.makeAccountPanel = accountViews.accountArea;
    parts.banner = new shell::AppUpdateBanner(*services_.updater);
    auto* window =
        new shell::MainConversationView(*controller, pinning_, *services_.windowPlatform, std::move(parts));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setMinimumSize(kMinimumSize);
    window->resize(kDefaultSize);
    // The app watches the window's events so that eventFilter sees its close.
    window->installEventFilter(this);
    return window;
}

void VexiloApp::showConversation() {
    if (!conversation_) {
        conversation_ = buildConversationWindow();
        // A new window takes the current profile and update state at once instead of waiting for
        // the next change signal.
        refreshWindowAccount();
    }
    shell::showAndActivate(*conversation_);
}

void VexiloApp::refreshWindowAccount() {
    settingsProfile_.setProfile(services_.accountState->profile());
    if (conversation_) {
        conversation_->setProfile(services_.accountState->profile());
        // An update counts as offered while a release is known or while the updater is busy.
        conversation_->setUpdateOffered(services_.updater->release().has_value() ||
                                        services_.updater->busy());
    }
}

void VexiloApp::openSettings() {
    if (!settings_) {
        settings_ = services_.makeSettingsWindow(
            SettingsWindowParts{*controller_, settingsProfile_, pinning_, *services_.windowPlatform});
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        settings_->setFixedWidth(kSettingsWidth);
    }
    shell::showAndActivate(*settings_);
}

bool VexiloApp::eventFilter(QObject* watched, QEvent* event) {
    // Without a tray icon nothing would reach a program whose window is closed.
    // The type first: while the window is being destroyed it is no longer a MainConversationView.
    if (event->type() == QEvent::Close && !trayShown_ && watched == conversation_) {
        requestQuit();
    }
    // The close event is never consumed, so the window still closes normally after the quit
    // request.
    return QObject::eventFilter(watched, event);
}

}  // namespace vexilo::app
