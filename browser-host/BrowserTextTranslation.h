/// \file
/// How a provider instance obtains model work: translations through the application's bridge, shared with
/// the application and other host processes through the shared cache under a lease per text, and speech
/// recognition through the same bridge.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account/client/PlatformError.h"
#include "browser-host/HostFailure.h"
#include "browser-host/ProviderReplies.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserhost {

class BrowserTranslationProvider;

/// How long one caller may hold a text's lease, how often the others look again, and how long they wait.
inline constexpr std::chrono::seconds kTranslationLeaseDuration{90};
inline constexpr std::chrono::milliseconds kTranslationLeasePoll{100};
inline constexpr std::chrono::seconds kTranslationLeaseWait{100};
/// How often and how long a translation the application reports in progress is asked for again.
inline constexpr std::chrono::milliseconds kTranslationRetryPause{500};
inline constexpr std::chrono::seconds kTranslationRetryWait{90};

/// One bridge request of the instance's account; an instance without a client cannot reach the application.
QCoro::Task<Expected<nlohmann::json, HostFailure>> callBridge(const BrowserTranslationProvider& provider,
                                                              std::string action, nlohmann::json payload);

/// `text` in `target`: unchanged when `source` already is the target, else from the shared cache, else one
/// bridge translation made under the text's lease and saved for every other caller.
QCoro::Task<Expected<std::string, HostFailure>> translate(BrowserTranslationProvider& provider,
                                                          std::string text, std::string target,
                                                          std::string source,
                                                          std::optional<nlohmann::json> context);

/// One bridge "translate", asked again under the same request id while the application answers
/// "translation_in_progress". `context` is sent only when the account allows capture.
QCoro::Task<Expected<std::string, HostFailure>> translateUncached(BrowserTranslationProvider& provider,
                                                                  std::string text, std::string target,
                                                                  std::string source,
                                                                  std::optional<nlohmann::json> context);

/// Recognises `audio` (a file of media type `mime`) with the provider's speech model.
QCoro::Task<Expected<Transcript, HostFailure>> transcribe(BrowserTranslationProvider& provider,
                                                          std::string audio, std::string mime);

/// Sends a recognition body through the bridge and reads the transcript and its language from the
/// chat-completion shaped result.
QCoro::Task<Expected<Transcript, HostFailure>> completion(BrowserTranslationProvider& provider,
                                                          nlohmann::json body);

/// The conversation an incoming message's translation is made in, for the account's capture; nothing when
/// capture is off or the request does not name its chat and message.
std::optional<nlohmann::json> conversationContext(const BrowserTranslationProvider& provider,
                                                  const nlohmann::json& request);

}  // namespace vexilo::browserhost
