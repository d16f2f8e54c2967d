/// \file
/// A received voice message recognised and translated once across host processes: stored results are
/// reused under every identity of the message, and the recognition itself runs under a lease in the
/// shared cache while the others wait for its result.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "account/cache/SharedTranslationCache.h"
#include "browser-host/HostFailure.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserhost {

class BrowserTranslationProvider;

/// How long one recognition may hold its lease, how often the others look again, and how long they wait.
inline constexpr std::chrono::seconds kRecognitionLeaseDuration{180};
inline constexpr std::chrono::milliseconds kRecognitionLeasePoll{100};
inline constexpr std::chrono::seconds kRecognitionWait{190};

/// A check that the request is still wanted, run between the steps.
using VoiceValidation = std::function<Expected<void, HostFailure>()>;

/// The transcript, its language and its translation into `target` of the voice message `audio` (a file of
/// media type `mime`) known by `identity` (one or more cache identities, the first naming the lease).
QCoro::Task<Expected<account::SharedTranslationCache::Voice, HostFailure>> receivedVoice(
    BrowserTranslationProvider& provider, std::string audio, std::string mime,
    std::vector<std::string> identity, std::string target, VoiceValidation validate);

}  // namespace vexilo::browserhost
