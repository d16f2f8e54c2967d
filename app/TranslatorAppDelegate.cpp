/*
 * Drives application start-up and quit through injected services. applicationDidFinishLaunching
 * defers the service start and the optional video start to the event loop.
 * applicationShouldTerminate either exits at once when the registered controller is idle, or sets
 * quitPending_ and exits after the controller's shutdown. The controller is looked up through the
 * registry and never owned, and QPointer notes if it disappears during an await.
 */
#include "app/TranslatorAppDelegate.h"

#include <QCoreApplication>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/account-ui/PlatformAccountState.h"
#include "app/session/RegisteredController.h"
#include "browser-integration/BrowserExtensionIntegration.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::app {
namespace {

QCoro::Task<> shutDownRegistered() {
    // Read when the hook runs: the controller registered then, if any.
    if (auto* registered = session::registeredController()) {
        auto shuttingDown = registered->shutdown();
        co_await std::move(shuttingDown);
    }
}

}  // namespace

DelegateServices DelegateServices::system() {
    DelegateServices services;
    services.startAccountState = [] { accountui::PlatformAccountState::shared().start(); };
    services.setBeforeInstall = [](shell::AppUpdate::BeforeInstall hook) {
        shell::AppUpdate::shared().setBeforeInstall(std::move(hook));
    };
    services.startUpdates = [] { shell::AppUpdate::shared().start(); };
    // Constructing the integration synchronises the installation at once; nothing needs it afterwards.
    services.synchronizeBrowserExtension = [] {
        browserintegration::BrowserExtensionIntegration synchronized;
    };
    // Does nothing here; VexiloApp replaces it with one that shows its conversation window.
    services.activate = [] {};
    services.exit = [] { QCoreApplication::exit(0); };
    services.supportFolder = platform::supportDirectory();
    services.permissions = &platform::MediaPermissions::system();
    return services;
}

TranslatorAppDelegate::TranslatorAppDelegate(DelegateServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

session::NativeAppController* TranslatorAppDelegate::controller() {
    return session::registeredController();
}

void TranslatorAppDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
    services_.activate();
    // A zero timer runs the service start once the event loop turns, after launch returns; the
    // video task is queued behind it.
    QTimer::singleShot(0, this, [this] { startServices(); });
    if (arguments.contains(QStringLiteral("--start-video"))) {
        const bool diagnostics = arguments.contains(QStringLiteral("--video-diagnostics"));
        // The task is started and left unawaited; nothing waits for its result.
        QTimer::singleShot(0, this, [this, diagnostics] { auto starting = startVideo(diagnostics); });
    }
}

void TranslatorAppDelegate::startServices() {
    services_.startAccountState();
    // Installed before startUpdates, so the updater's first check already finds the hook.
    services_.setBeforeInstall(shutDownRegistered);
    services_.startUpdates();
    if (services_.synchronizeBrowserExtension) {
        services_.synchronizeBrowserExtension();
    }
}

QCoro::Task<> TranslatorAppDelegate::startVideo(bool diagnostics) {
    // QPointer notes the controller's destruction while the video start is awaited.
    QPointer<session::NativeAppController> started(controller());
    if (!started) {
        co_return;
    }
    auto starting = started->startVideo();
    co_await std::move(starting);
    if (diagnostics) {
        // Looked up again after the await: if the controller was unregistered meanwhile, no
        // diagnostics file is written.
        if (const auto* registered = controller()) {
            writeDiagnostics(*registered);
        }
    }
}

void TranslatorAppDelegate::writeDiagnostics(const session::NativeAppController& controller) const {
    // Records the controller's state after the start attempt together with the microphone
    // permission.
    const nlohmann::json diagnostics{
        {"video_running", controller.videoRunning()},
        {"microphone_authorization", services_.permissions->status(platform::MediaKind::audio)},
        {"video_status", controller.videoStatus()},
        {"camera_status", controller.cameraStatus()},
    };
    try {
        // A file that cannot be written is only a missing diagnosis; the folder is not made for it.
        (void)platform::writePrivateFileAtomically(services_.supportFolder / kDiagnosticsFile,
                                                   diagnostics.dump());
    } catch (const nlohmann::json::exception&) {
        // A status text that is not UTF-8 cannot be serialised: no file.
    }
}

void TranslatorAppDelegate::stopWhatsApp() {
    if (services_.whatsApp != nullptr) {
        services_.whatsApp->stop();
    }
}

void TranslatorAppDelegate::applicationShouldTerminate() {
    stopWhatsApp();
    if (quitPending_) {
        return;  // joins the shutdown under way
    }
    auto* current = controller();
    // Idle means none of the four running or busy flags is set; a missing controller counts as
    // idle too, and the process exits without a shutdown.
    if (current == nullptr ||
        !(current->running() || current->videoRunning() || current->busy() || current->videoBusy())) {
        services_.exit();
        return;
    }
    // Set before the task starts, so a quit request arriving during the shutdown returns early
    // instead of starting a second one.
    quitPending_ = true;
    auto shuttingDown = shutDownThenExit(QPointer<session::NativeAppController>(current));
}

QCoro::Task<> TranslatorAppDelegate::shutDownThenExit(QPointer<session::NativeAppController> current) {
    if (current) {
        auto shuttingDown = current->shutdown();
        co_await std::move(shuttingDown);
    }
    // Reached whether or not the controller still existed, so a pending quit ends in exit.
    services_.exit();
}

void TranslatorAppDelegate::applicationWillTerminate() {
    // A quit that bypassed applicationShouldTerminate still stops the link here.
    stopWhatsApp();
}

}  // namespace vexilo::app
