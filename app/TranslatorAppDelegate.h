/// \file
/// The application delegate: the launch sequence that starts the application-wide services, the video
/// output switches with their diagnostics file, and the one quit decision every quit request reaches (the
/// menu's "退出" after its shutdown, SIGTERM, SIGINT, the session's logout, the last window closed without a
/// tray host).
#pragma once

#include <QObject>
#include <QStringList>
#include <filesystem>
#include <functional>

#include "app/session/NativeAppController.h"
#include "app/shell/update/AppUpdate.h"
#include "app/whatsapp/WhatsAppDesktopLink.h"
#include "vexilo/platform/MediaPermissions.h"

namespace vexilo::app {

/// What the delegate starts and stops; system() gives the program's own.
struct DelegateServices {
    /// The account state's start (bridge server, invalidation observer, refresh loop).
    std::function<void()> startAccountState;
    /// The updater's before-install hook and its first and timed checks.
    std::function<void(shell::AppUpdate::BeforeInstall hook)> setBeforeInstall;
    std::function<void()> startUpdates;
    /// The browser extension's staged folder, host manifests and profile scan brought up to date; absent:
    /// none.
    std::function<void()> synchronizeBrowserExtension;
    /// Absent until the program links it; its stops are then skipped.
    whatsapp::WhatsAppDesktopLink* whatsApp = nullptr;
    /// Brings the application to the front.
    std::function<void()> activate;
    /// Ends the event loop with status 0.
    std::function<void()> exit;
    /// Where "video-diagnostics.json" goes (never created here).
    std::filesystem::path supportFolder;
    platform::MediaPermissions* permissions = nullptr;

    static DelegateServices system();
};

/// Main thread. Lives as long as the process.
class TranslatorAppDelegate final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kDiagnosticsFile = "video-diagnostics.json";

    explicit TranslatorAppDelegate(DelegateServices services, QObject* parent = nullptr);

    /// The one session controller while the factory has registered it; never keeps it alive.
    static session::NativeAppController* controller();

    /// The launch sequence; its tasks run from the event loop, after this returns.
    void applicationDidFinishLaunching(const QStringList& arguments);
    /// The quit decision: the WhatsApp integration stopped, then the process ends at once, or after the
    /// controller's shutdown while anything of it runs. A request while one waits joins it.
    void applicationShouldTerminate();
    /// Just before the process ends (the application's aboutToQuit).
    void applicationWillTerminate();
    /// Closing the last window never quits while a tray icon keeps the program in reach.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    bool quitPending() const { return quitPending_; }

  private:
    void startServices();
    QCoro::Task<> startVideo(bool writeDiagnostics);
    void writeDiagnostics(const session::NativeAppController& controller) const;
    QCoro::Task<> shutDownThenExit(QPointer<session::NativeAppController> controller);
    void stopWhatsApp();

    DelegateServices services_;
    bool quitPending_ = false;
};

}  // namespace vexilo::app
