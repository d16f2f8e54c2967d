/// \file
/// What the session controller is built with: the core, the transport, the media capture and the account's
/// credentials, and the pieces tests replace (device listings, speech preview, compositor, clock).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/client/ProviderCredentials.h"
#include "app/media/MediaDevice.h"
#include "app/media/NativeMediaCapturing.h"
#include "app/media/outputs/SpeechPreview.h"
#include "app/session/NativeCaptureGate.h"
#include "app/session/SessionError.h"
#include "app/session/TranslationTransport.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::session {

/// Sends one core command and returns the core's reply.
using CoreCommand = std::function<Expected<nlohmann::json, SessionError>(const nlohmann::json& command)>;
/// Whether a call application (by bundle identifier) is using audio input; nothing when it cannot be told.
using ActivityReader = std::function<std::optional<bool>(std::string_view bundle)>;
using DeviceListing = std::function<std::vector<media::MediaDevice>()>;
/// Asks the user where to save, suggesting a file name; nothing when the user cancelled.
using ExportPanel = std::function<std::optional<std::filesystem::path>(const std::string& suggestedName)>;

struct ControllerCollaborators {
    CoreCommand command;
    std::shared_ptr<TranslationTransport> transport;
    /// Default: the machine's own capture.
    std::shared_ptr<media::NativeMediaCapturing> media;
    /// Default: always fails with the missing-key error.
    account::ProviderCredentials::Issue credentials;
    bool enumerateDevices = false;
    bool monitorActivity = false;
    /// Default: the audio server's recording streams.
    ActivityReader activityReader;
    /// Defaults: the machine's cameras and physical microphones, whatever media capture is used.
    DeviceListing cameras;
    DeviceListing microphones;
    /// Default: on the system's audio server.
    std::shared_ptr<media::SpeechPreview> speech;
    /// Default: the video compositor at the frame channel's size, 1280 × 720.
    NativeCaptureGate::FrameCompositor compositor;
    /// Where an export goes; without one nothing is exported.
    ExportPanel exportPanel;
    /// Default: the system clock.
    platform::Clock* clock = nullptr;

    /// Fills in every default not given.
    ControllerCollaborators withDefaults() &&;
};

}  // namespace vexilo::session
