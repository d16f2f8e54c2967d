/// \file
/// The translation transport over the realtime provider: one provider channel for the user's own speech
/// ("local", into the other party's language, spoken back when translated voice is on) and one for the call
/// application's audio ("remote", into Chinese, text only), started and stopped as one set. What the
/// channels report is filtered by a generation token, so nothing of an earlier session reaches the
/// callbacks; a failed start switches once to substitute credentials when the issuer offers them; and with
/// "remote_language" "auto" the other party's language is detected from the remote transcription and the
/// local channel rebuilt for it, the speech held meanwhile replayed.
#pragma once

#include <QObject>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/session/ProviderChannel.h"
#include "app/session/ProviderEndpoint.h"
#include "app/session/QwenChannel.h"
#include "app/session/RealtimeProviderState.h"
#include "app/session/TranslationTransport.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/LanguageRecognizer.h"

namespace vexilo::session {

/// Shared. Its channels and the local channel's rebuild run on one thread (the process's network thread;
/// the test's own in tests); start() and stop() are awaited on the main thread and hop there. The
/// credentials' fallback and connected hooks run on the main thread. Releasing it stops nothing; its
/// channels' callbacks then fall silent.
class RealtimeProvider final : public TranslationTransport,
                               public std::enable_shared_from_this<RealtimeProvider> {
  public:
    /// One channel to make, with callbacks already bound to its speaker, token and revision.
    struct ChannelRequest {
        std::string speaker;
        std::string target;
        bool speech = false;
        bool clone = true;
        std::optional<std::string> presetVoice;
        account::ProviderCredentials credentials;
        QwenChannel::EventCallback event;
        QwenChannel::AudioCallback audio;
        QwenChannel::StatusCallback status;
    };
    using ChannelFactory = std::function<std::shared_ptr<ProviderChannel>(ChannelRequest request)>;

    /// Provider channels to `endpoint` on `thread`, timed by `clock`.
    static ChannelFactory qwenChannels(ProviderEndpoint endpoint, platform::Clock& clock, QThread& thread);

    /// `clock` and `thread` outlive the provider; `clock` is used on `thread` only.
    static std::shared_ptr<RealtimeProvider> make(
        ChannelFactory makeChannel, std::shared_ptr<const platform::LanguageRecognizer> recognizer,
        platform::Clock& clock, QThread& thread);
    static std::shared_ptr<RealtimeProvider> make(
        ProviderEndpoint endpoint, std::shared_ptr<const platform::LanguageRecognizer> recognizer,
        platform::Clock& clock, QThread& thread);

    QCoro::Task<Expected<void, SessionError>> start(nlohmann::json settings,
                                                    account::ProviderCredentials credentials) override;
    void sendPCM(QByteArray pcm, std::string_view speaker) override;
    QCoro::Task<> stop() override;

    /// For tests and probes: what the session holds now.
    const RealtimeProviderState& state() const { return state_; }

  private:
    using Rebuild = RealtimeProviderState::Rebuild;

    RealtimeProvider(ChannelFactory makeChannel,
                     std::shared_ptr<const platform::LanguageRecognizer> recognizer, platform::Clock& clock,
                     QThread& thread);

    QCoro::Task<Expected<void, SessionError>> startHere(TransportSettings settings,
                                                        account::ProviderCredentials credentials);
    /// What one start attempt made, and whether a stop or another start overtook it.
    struct Attempt {
        std::vector<std::shared_ptr<ProviderChannel>> made;
        bool overtaken = false;
    };
    /// One attempt with one set of credentials.
    QCoro::Task<Expected<void, SessionError>> startChannels(const TransportSettings& settings,
                                                            const account::ProviderCredentials& credentials,
                                                            Attempt& attempt);
    QCoro::Task<bool> stopHere();
    static QCoro::Task<> configureLocal(std::weak_ptr<RealtimeProvider> weak, Rebuild rebuild);
    void beginRebuild(Rebuild rebuild);
    void reportRebuildFailure(const Rebuild& rebuild) const;

    std::shared_ptr<ProviderChannel> makeChannel(std::string_view speaker, const std::string& target,
                                                 const LocalConfiguration& configuration, std::uint64_t token,
                                                 std::uint64_t revision);
    void deliverEvent(const std::string& speaker, std::uint64_t token, std::uint64_t revision,
                      const nlohmann::json& event);
    void deliverAudio(std::uint64_t token, std::uint64_t revision, const QByteArray& audio) const;
    void deliverStatus(std::uint64_t token, const std::string& status) const;
    void announce(const std::string& language) const;

    const ChannelFactory channelFactory_;
    const std::shared_ptr<const platform::LanguageRecognizer> recognizer_;
    platform::Clock& clock_;
    std::unique_ptr<QObject, void (*)(QObject*)> context_;  // lives on the channels' thread
    RealtimeProviderState state_;
};

}  // namespace vexilo::session
