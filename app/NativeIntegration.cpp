/*
 * Builds the app's NativeAppController and wires it to the account, the voice bridge, captured
 * chats and the audio and video outputs. fillDefaults first supplies any dependency not given.
 * Credentials come from profileThenRealtime, which stores the profile's user in a SessionUser that
 * recordFinalTurns later reads. Work from other threads reaches the controller and account through
 * queued calls on the application object, each guarded by a QPointer. A NativeOutputs instance
 * shared by the controller's callbacks holds the latest caption scene. If the core's first
 * snapshot fails, the controller is dropped and a replacement whose commands always return that
 * error is built instead.
 */
#include "app/NativeIntegration.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "account/AccountScope.h"
#include "account/client/PlatformVoiceBridge.h"
#include "app/OBSVideoOutput.h"
#include "app/media/NativeMedia.h"
#include "app/media/compatible/CompatibleMedia.h"
#include "app/session/AccountScopedCoreBridge.h"
#include "app/session/ProviderNetworkThread.h"
#include "app/session/RealtimeProvider.h"
#include "app/session/RegisteredController.h"
#include "vexilo/platform/CrossThread.h"
#include "vexilo/platform/LanguageRecognizer.h"

namespace vexilo::app {
namespace {

using account::AccountError;
using account::PlatformAccount;
using account::ProviderCredentials;
using common::JsonObject;
using session::AccountScopedCoreBridge;
using session::BrowserVoiceCommands;
using session::ControllerCollaborators;
using session::NativeAppController;
using session::ProviderEndpoint;
using session::providerNetworkThread;
using session::RealtimeProvider;
using session::registerController;
using session::SessionError;

// Camera status texts: the first is set when outputs are wired, the second after the video output
// stops.
constexpr const char* kOBSCameraStatus = "OBS 输出模式 · 通话中请选择 OBS Virtual Camera";
constexpr const char* kOBSStoppedStatus = "OBS 视频输出已停止";

/// The account user of the profile loaded when the last session obtained its credentials; shared by the
/// credentials function and the final-turn recorder, never cleared.
using SessionUser = std::shared_ptr<std::optional<std::string>>;

// The application object lives on the main thread, so queued calls and callOn with this context
// run there.
QObject& mainThreadContext() {
    return *QCoreApplication::instance();
}

// The voice hooks may be called from any thread; the component lives on the main thread.
QCoro::Task<Expected<JsonObject, AccountError>> handleVoiceOnMainThread(
    std::shared_ptr<BrowserVoiceCommands> voice, JsonObject request, std::string account) {
    // The request and account are moved into the work so that it can run later on the main thread.
    auto work = [voice, request = std::move(request), account = std::move(account)]() mutable {
        return voice->handle(std::move(request), std::move(account));
    };
    auto task = platform::callOn(mainThreadContext(), std::move(work));
    auto reply = co_await std::move(task);
    // An empty outer result means callOn produced no reply at all. This is reported as
    // app_unavailable.
    if (!reply) {
        co_return Unexpected(AccountError(account::PlatformError{"app_unavailable"}));
    }
    if (!*reply) {
        // Only an account code reaches the extension; a text for the user does not travel over the bridge.
        const auto* code = std::get_if<account::PlatformError>(&reply->error());
        // Any error that is not a PlatformError becomes service_unavailable.
        co_return Unexpected(
            AccountError(code != nullptr ? *code : account::PlatformError{"service_unavailable"}));
    }
    co_return std::move(**reply);
}

// Wrapped in a task so that callOn can run and await it the same way as the handler.
QCoro::Task<bool> clearVoice(std::shared_ptr<BrowserVoiceCommands> voice) {
    voice->clear();
    co_return true;
}

QCoro::Task<> clearVoiceOnMainThread(std::shared_ptr<BrowserVoiceCommands> voice) {
    auto task = platform::callOn(mainThreadContext(), [voice] { return clearVoice(voice); });
    co_await std::move(task);
}

// Both hooks hold the shared voice component, which stays alive as long as the hooks stay
// installed.
void installVoiceHooks(const std::shared_ptr<BrowserVoiceCommands>& voice) {
    account::PlatformVoiceBridge::setCancel([voice] { return clearVoiceOnMainThread(voice); });
    account::PlatformVoiceBridge::setHandler([voice](JsonObject request, std::string account) {
        return handleVoiceOnMainThread(voice, std::move(request), std::move(account));
    });
}

// The account is checked before each use because it can be destroyed while a call is awaited. A
// failed profile returns its error and leaves the user unchanged. On success the user id is stored
// before realtime starts, so later turns are recorded under it.
QCoro::Task<Expected<ProviderCredentials, AccountError>> profileThenRealtime(
    QPointer<PlatformAccount> account, SessionUser user) {
    if (!account) {
        co_return Unexpected(AccountError(account::CredentialError::missingKey()));
    }
    auto loading = account->profile();
    const auto profile = co_await std::move(loading);
    if (!profile) {
        co_return Unexpected(profile.error());
    }
    *user = profile->userId;
    if (!account) {
        co_return Unexpected(AccountError(account::CredentialError::missingKey()));
    }
    auto starting = account->startRealtime();
    auto credentials = co_await std::move(starting);
    co_return credentials;
}

// Does nothing if the account is already gone.
QCoro::Task<> endRealtime(QPointer<PlatformAccount> account) {
    if (account) {
        auto ending = account->endRealtime();
        co_await std::move(ending);
    }
}

// Passes the camera_id setting only when it is a string, and passes no camera when it is absent or
// the controller is gone.
QCoro::Task<Expected<void, std::string>> prepareVideo(QPointer<NativeAppController> controller,
                                                      std::shared_ptr<NativeOutputs> outputs) {
    std::optional<std::string> camera;
    if (controller) {
        const auto& settings = controller->settings();
        if (const auto found = settings.find("camera_id"); found != settings.end() && found->is_string()) {
            camera = found->get<std::string>();
        }
    }
    auto starting = outputs->startVideo(std::move(camera));
    auto started = co_await std::move(starting);
    co_return started;
}

// Reports the stopped status only after the stop has finished, and only if a status callback is
// set.
QCoro::Task<> stopVideo(std::shared_ptr<NativeOutputs> outputs) {
    auto stopping = outputs->obs().stop();
    co_await std::move(stopping);
    if (outputs->onCameraStatus) {
        outputs->onCameraStatus(kOBSStoppedStatus);
    }
}

/// Runs `change` on the main thread while the controller exists.
void onController(const QPointer<NativeAppController>& controller,
                  std::function<void(NativeAppController&)> change) {
    // Queued even when called on the main thread, so change always runs later. The QPointer is
    // checked at that moment.
    QMetaObject::invokeMethod(
        &mainThreadContext(),
        [controller, change = std::move(change)] {
            if (controller) {
                change(*controller);
            }
        },
        Qt::QueuedConnection);
}

// Nothing is recorded until some session has obtained credentials and set the user. The user value
// is copied at call time, so the account receives the user the turns belong to even if the shared
// value changes before the queued call runs.
void recordFinalTurns(const QPointer<PlatformAccount>& account, const SessionUser& user,
                      const std::string& sessionID, const std::vector<session::LocalCaptionTurn>& turns) {
    if (!*user) {
        return;
    }
    std::vector<account::ConversationEvent> events;
    events.reserve(turns.size());
    for (const auto& turn : turns) {
        events.push_back(NativeIntegration::conversationEvent(sessionID, turn));
    }
    // The caller never waits for the outbox.
    QMetaObject::invokeMethod(
        &mainThreadContext(),
        [account, events = std::move(events), expected = **user] {
            if (account) {
                account->recordConversations(events, expected);
            }
        },
        Qt::QueuedConnection);
}

// Records and scope are copied into the queued call, so the capture side may reuse its own data
// right away.
void installCaptureBridge(whatsapp::WhatsAppDesktopLink& whatsApp, QPointer<PlatformAccount> account) {
    whatsApp.setOnCapture([account](const std::vector<JsonObject>& records, const std::string& scope) {
        QMetaObject::invokeMethod(
            &mainThreadContext(),
            [account, records, scope] {
                if (account) {
                    account->recordScopedConversations(records, scope);
                }
            },
            Qt::QueuedConnection);
    });
}

// The controller is held only by QPointer, so the output callbacks never keep it alive. The
// controller's callbacks hold outputs, which live as long as those callbacks do.
void wireOutputs(NativeAppController& controller, const std::shared_ptr<NativeOutputs>& outputs) {
    const QPointer<NativeAppController> weak(&controller);
    // The call audio output reports from its own queue.
    outputs->audio().setOnStatus([weak](const std::string& text) {
        onController(weak, [text](NativeAppController& target) { target.setMicrophoneStatus(text); });
    });
    controller.onCallAudio = [outputs](const QByteArray& audio, int sampleRate) {
        outputs->audio().append(audio, sampleRate);
    };
    controller.deactivateOutputs = [outputs] { outputs->audio().stop(); };
    outputs->onCameraStatus = [weak](const std::string& text) {
        onController(weak, [text](NativeAppController& target) { target.setCameraStatus(text); });
    };
    controller.videoCaptureByOutput = true;  // OBS captures the camera itself
    controller.onCaptionScene = [outputs](const std::string& scene) {
        // The scene is stored before the update, so the latest one stays available even if the
        // update does not apply it.
        outputs->latestScene = scene;
        outputs->obs().updateCaption(scene);
    };
    controller.prepareVideoOutput = [weak, outputs] { return prepareVideo(weak, outputs); };
    controller.deactivateVideoOutput = [outputs] { return stopVideo(outputs); };
    controller.setCameraStatus(kOBSCameraStatus);
}

Expected<nlohmann::json, SessionError> alwaysFailing(const SessionError& error) {
    return Unexpected(error);
}

// Moves the controller collaborators out of the dependencies, so this works only after
// makeController has copied them. Every command returns the snapshot's error. Transport and media
// are built fresh.
std::unique_ptr<NativeAppController> replacementController(const SessionError& error,
                                                           IntegrationDependencies& dependencies) {
    ControllerCollaborators parts = std::move(dependencies.controller);
    parts.command = [error](const nlohmann::json&) { return alwaysFailing(error); };
    parts.transport = RealtimeProvider::make(ProviderEndpoint::provider(),
                                             std::make_shared<platform::Cld2LanguageRecognizer>(),
                                             platform::SystemClock::shared(), providerNetworkThread());
    // Uses the given replacement media factory, and otherwise plain NativeMedia without the
    // compatible wrapper.
    parts.media = dependencies.replacementMedia ? dependencies.replacementMedia()
                                                : std::make_shared<media::NativeMedia>();
    parts.credentials = nullptr;  // the default: always the missing-key error
    parts.enumerateDevices = true;
    parts.monitorActivity = true;
    return std::make_unique<NativeAppController>(std::move(parts).withDefaults());
}

// Fills only the members that are empty or null. Members set by the caller stay as they are.
void fillDefaults(IntegrationDependencies& dependencies) {
    if (!dependencies.core) {
        // The bridge is owned by the command function that holds it.
        auto bridge = std::make_shared<AccountScopedCoreBridge>();
        dependencies.core = [bridge](const nlohmann::json& command) { return bridge->command(command); };
    }
    if (!dependencies.transport) {
        dependencies.transport = RealtimeProvider::make(
            ProviderEndpoint::provider(), std::make_shared<platform::Cld2LanguageRecognizer>(),
            platform::SystemClock::shared(), providerNetworkThread());
    }
    if (!dependencies.media) {
        dependencies.media = std::make_shared<media::CompatibleMedia>(std::make_unique<media::NativeMedia>());
    }
    if (dependencies.account == nullptr) {
        dependencies.account = &PlatformAccount::shared();
    }
    if (!dependencies.endpoint) {
        dependencies.endpoint = PlatformAccount::endpoint();
    }
    if (!dependencies.preferences) {
        dependencies.preferences = PlatformAccount::preferences();
    }
    if (dependencies.audioServer == nullptr) {
        dependencies.audioServer = &platform::audio::AudioServer::system();
    }
    if (!dependencies.videoOutput) {
        dependencies.videoOutput = [] { return std::make_unique<OBSVideoOutput>(); };
    }
}

}  // namespace

// Speaker local becomes ours, and any other speaker becomes customer. Milliseconds become whole
// seconds: 1,700,000,000,500 gives 1,700,000,000. A start of zero or less leaves sentAt unset. The
// event is always confirmed.
account::ConversationEvent NativeIntegration::conversationEvent(const std::string& sessionID,
                                                                const session::LocalCaptionTurn& turn) {
    account::ConversationEvent event;
    event.conversationId = sessionID;
    event.messageId = turn.id;
    event.title = "实时通话";
    event.channel = "call";
    event.speaker = turn.speaker == "local" ? "ours" : "customer";
    event.original = turn.original;
    event.translation = turn.translation;
    event.sourceLanguage = "auto";
    event.targetLanguage = "";
    if (turn.startedMilliseconds > 0) {
        event.sentAt = turn.startedMilliseconds / 1000;
    }
    event.confirmed = true;
    return event;
}

// Order of setup: defaults, voice hooks, the signed-out scope preference, the controller and its
// account callbacks, outputs, and then the snapshot that decides between this controller and the
// replacement.
std::unique_ptr<NativeAppController> NativeIntegration::makeController(IntegrationDependencies dependencies) {
    fillDefaults(dependencies);
    const QPointer<PlatformAccount> account(dependencies.account);

    if (dependencies.browserVoice) {
        installVoiceHooks(dependencies.browserVoice);
    }

    // Every launch starts in the signed-out scope of the configured service; the account state moves it on.
    // A scope that cannot be written leaves the previous folder in use until the account state writes it.
    (void)dependencies.preferences->set(
        "platformAccountScope", account::accountScope(*dependencies.endpoint, account::kSignedOutUser));

    // Shared by the credentials function and the final-turn recorder.
    const auto user = std::make_shared<std::optional<std::string>>();
    // Copied rather than moved, so replacementController can still move the originals if the
    // snapshot fails.
    ControllerCollaborators parts = dependencies.controller;
    parts.command = dependencies.core;
    parts.transport = dependencies.transport;
    parts.media = dependencies.media;
    parts.credentials = [account, user] { return profileThenRealtime(account, user); };
    parts.enumerateDevices = true;
    parts.monitorActivity = true;
    auto controller = std::make_unique<NativeAppController>(std::move(parts).withDefaults());

    controller->onFinalTurns = [account, user](const std::string& sessionID,
                                               const std::vector<session::LocalCaptionTurn>& turns) {
        recordFinalTurns(account, user, sessionID, turns);
    };
    if (dependencies.whatsApp != nullptr) {
        installCaptureBridge(*dependencies.whatsApp, account);
    }
    controller->endAccountSession = [account] { return endRealtime(account); };

    auto outputs = std::make_shared<NativeOutputs>(
        std::make_unique<media::CallAudioOutput>(*dependencies.audioServer), dependencies.videoOutput);
    wireOutputs(*controller, outputs);

    // The snapshot is taken after wiring, so a scene found in it goes straight to the video
    // output.
    const auto snapshot = dependencies.core(nlohmann::json{{"op", "snapshot"}});
    if (!snapshot) {
        // Releases the first controller and its callbacks before the replacement is built.
        controller.reset();
        return replacementController(snapshot.error(), dependencies);
    }
    if (const auto scene = snapshot->find("scene"); scene != snapshot->end()) {
        try {
            // dump throws for text that is not valid UTF-8, which the catch below relies on.
            outputs->latestScene = scene->dump();
            outputs->obs().updateCaption(outputs->latestScene);
        } catch (const nlohmann::json::exception&) {
            // A scene that does not serialise as UTF-8 is left out; the next one replaces it.
        }
    }
    // Only the controller that survived the snapshot is registered here.
    registerController(controller.get());
    return controller;
}

}  // namespace vexilo::app
