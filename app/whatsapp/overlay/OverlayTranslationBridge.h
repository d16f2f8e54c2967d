/// \file
/// Runs the browser host once per WhatsApp request (a translation, a recognition, a cloned voice): one
/// request frame in, one reply frame out, the decoded result handed to the completion on the main thread,
/// exactly once, also after a cancel. Each request's blocking work runs on a thread of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/whatsapp/overlay/OverlayHostReplies.h"
#include "app/whatsapp/overlay/OverlayHostRequest.h"
#include "app/whatsapp/overlay/OverlayRequestError.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::whatsapp {

class OverlayTranslationBridge {
  public:
    static constexpr double kDefaultTimeoutSeconds = 50;
    static constexpr std::chrono::seconds kAudioTimeout{180};

    template <class T>
    using Completion = std::function<void(Expected<T, OverlayRequestError>)>;

    /// `suite` gives the WhatsApp preferences for each request ("historyNativeLanguage"); by default the
    /// shared suite. The time-outs run on `clock`, which must outlive every request.
    explicit OverlayTranslationBridge(std::filesystem::path host,
                                      double timeoutSeconds = kDefaultTimeoutSeconds,
                                      platform::Clock& clock = platform::SystemClock::shared(),
                                      std::function<platform::PreferencesStore()> suite = {});

    const std::filesystem::path& host() const { return host_; }
    double timeoutSeconds() const { return timeoutSeconds_; }

    // Called on the main thread, whose event loop delivers the completions and runs the time-outs.
    std::shared_ptr<OverlayHostRequest> translate(std::string text, std::string chat, std::string language,
                                                  Completion<std::string> completion);
    std::shared_ptr<OverlayHostRequest> recognize(std::filesystem::path audio, std::string chat,
                                                  std::string language, std::optional<std::string> messageID,
                                                  Completion<OverlayRecognizedVoice> completion);
    std::shared_ptr<OverlayHostRequest> voice(std::filesystem::path audio, std::string chat,
                                              std::string language,
                                              Completion<OverlayTranslatedVoice> completion);

  private:
    /// Builds the request object on the worker; its failure ends the request.
    using Body = std::function<Expected<nlohmann::json, OverlayRequestError>()>;
    std::shared_ptr<OverlayHostRequest> request(std::chrono::milliseconds timeout, Body body,
                                                Completion<nlohmann::json> completion);

    std::filesystem::path host_;
    double timeoutSeconds_;
    platform::Clock& clock_;
    std::function<platform::PreferencesStore()> suite_;
};

}  // namespace vexilo::whatsapp
