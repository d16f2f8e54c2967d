/// \file
/// How the session controller reaches the realtime translation provider: start a session for the current
/// settings, hand it captured audio per speaker, stop it; what the provider reports comes back through three
/// callbacks.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "account/client/ProviderCredentials.h"
#include "app/session/SessionError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::session {

/// Shared. The callbacks are set once, before the first start, and not changed afterwards; they are called
/// on the transport's own threads, never on the caller's.
class TranslationTransport {
  public:
    /// A provider event of a speaker ("local" or "remote"), exactly as decoded, or a synthetic one.
    using EventCallback = std::function<void(const std::string& speaker, const nlohmann::json& event)>;
    /// Translated speech: 16-bit mono PCM at `rate` Hz.
    using AudioCallback = std::function<void(const QByteArray& audio, int rate)>;
    using StatusCallback = std::function<void(const std::string& status)>;

    virtual ~TranslationTransport() = default;

    /// Starts a session for the core's settings record (of any JSON shape; what is missing takes its
    /// default). Completes when every connection is up, else fails; a start always replaces what ran
    /// before. Called on the main thread.
    virtual QCoro::Task<Expected<void, SessionError>> start(nlohmann::json settings,
                                                            account::ProviderCredentials credentials) = 0;
    /// One buffer of captured 16 kHz 16-bit little-endian mono PCM of "local" or "remote"; from any thread,
    /// never waits, never fails (what cannot be sent is dropped).
    virtual void sendPCM(QByteArray pcm, std::string_view speaker) = 0;
    /// Completes when every connection has been stopped; safe before any start and more than once. Called on
    /// the main thread.
    virtual QCoro::Task<> stop() = 0;

    EventCallback onEvent;
    AudioCallback onAudio;
    StatusCallback onStatus;
};

}  // namespace vexilo::session
