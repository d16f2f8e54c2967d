/// \file
/// The controller factory: builds the application's one session controller and everything it reaches (the
/// account's core bridge, the realtime provider, the media capture, the credentials from the account client,
/// the call audio and video outputs and the bridges of the browser voice and WhatsApp features), then asks
/// the core for its first snapshot.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/client/PlatformAccount.h"
#include "account/outbox/ConversationEvent.h"
#include "app/NativeOutputs.h"
#include "app/session/BrowserVoiceCommands.h"
#include "app/session/ControllerCollaborators.h"
#include "app/session/NativeAppController.h"
#include "app/session/captions/LocalCaptionTurn.h"
#include "app/whatsapp/WhatsAppDesktopLink.h"
#include "platform/audio/AudioServer.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::app {

/// What the factory builds with. Every member left empty takes the program's own part, so tests replace
/// only what reaches outside.
struct IntegrationDependencies {
    /// Default: the core bridge of the signed-in account's folder.
    session::CoreCommand core;
    /// Default: the realtime provider on the process's network thread, with CLD2.
    std::shared_ptr<session::TranslationTransport> transport;
    /// Default: the compatible capture around the machine's own.
    std::shared_ptr<media::NativeMediaCapturing> media;
    /// The replacement controller's capture. Default: the machine's own, unwrapped.
    std::function<std::shared_ptr<media::NativeMediaCapturing>()> replacementMedia;
    /// Default: PlatformAccount::shared(), its endpoint() and preferences().
    account::PlatformAccount* account = nullptr;
    std::optional<std::string> endpoint;
    std::optional<platform::PreferencesStore> preferences;
    /// Where the call audio output plays. Default: the system's audio server.
    platform::audio::AudioServer* audioServer = nullptr;
    /// Default: OBS.
    NativeOutputs::VideoOutputFactory videoOutput;
    /// Absent until the program links them: their hooks are then not installed.
    std::shared_ptr<session::BrowserVoiceCommands> browserVoice;
    whatsapp::WhatsAppDesktopLink* whatsApp = nullptr;
    /// The rest of the controller's parts (device lists, speech preview, compositor, clock, export panel,
    /// activity reader); its command, transport, media and credentials are the factory's.
    session::ControllerCollaborators controller;
};

class NativeIntegration {
  public:
    NativeIntegration() = delete;

    /// Called once, on the main thread. Never fails: when the core cannot answer its first snapshot the
    /// returned controller fails every core command with that error and is not registered.
    static std::unique_ptr<session::NativeAppController> makeController(
        IntegrationDependencies dependencies = {});

    /// The conversation event recorded for a final turn of core session `sessionID`.
    static account::ConversationEvent conversationEvent(const std::string& sessionID,
                                                        const session::LocalCaptionTurn& turn);
};

}  // namespace vexilo::app
