/// \file
/// Starting and stopping the channels as one set, the fallback to substitute credentials, the routing of
/// captured audio and the token filter on what the channels report. The local channel's rebuild is in
/// RealtimeProviderRebuild.cpp.
#include "app/session/RealtimeProvider.h"

#include <QCoreApplication>

#include "vexilo/platform/CrossThread.h"

namespace vexilo::session {
namespace {

// Passed to onStatus, when set, just before the fallback hook is asked for substitute credentials.
constexpr char kSwitchingToFallback[] = "正在切换备用语音模型…";
// The rate handed to onAudio with every translated audio buffer that passes admitAudio.
constexpr int kTranslatedSpeechRate = 24'000;

/// The connected hook as work with a result, which the cross-thread await needs.
QCoro::Task<bool> runConnected(account::ProviderCredentials::Connected hook) {
    auto running = hook();
    co_await std::move(running);
    // The true carries nothing; startChannels awaits the hop and ignores the value.
    co_return true;
}

LocalConfiguration localConfiguration(const TransportSettings& settings,
                                      const account::ProviderCredentials& credentials) {
    // Built once per attempt; beginStart keeps a copy, and detectLanguage puts that copy into
    // every Rebuild, so a rebuilt local channel uses the same credentials and voice choices.
    return {credentials, settings.speech, settings.clone, settings.presetVoice};
}

/// Each planned channel's speaker and target language, in the order they are started: the remote channel
/// only once the local one is up, and none for "remote_app" "none".
std::vector<std::pair<std::string_view, std::string>> channelPlan(const TransportSettings& settings) {
    // The local channel always comes first. For example, remoteChannel false gives only {local,
    // localTarget()}, and true appends {remote, "zh"}.
    std::vector<std::pair<std::string_view, std::string>> plan{{kLocalSpeaker, settings.localTarget()}};
    if (settings.remoteChannel) {
        plan.emplace_back(kRemoteSpeaker, "zh");
    }
    return plan;
}

}  // namespace

RealtimeProvider::ChannelFactory RealtimeProvider::qwenChannels(ProviderEndpoint endpoint,
                                                                platform::Clock& clock, QThread& thread) {
    // `clock` and `thread` are captured by reference, so they must outlive the factory and every
    // channel it makes.
    return [endpoint = std::move(endpoint), &clock, &thread](ChannelRequest request) {
        // Upcast to the factory's result type; the other make overload accepts any ChannelFactory,
        // so channels need not be QwenChannels.
        return std::static_pointer_cast<ProviderChannel>(
            QwenChannel::make(std::move(request.credentials), std::move(request.target), request.speech,
                              request.clone, std::move(request.presetVoice), std::move(request.event),
                              std::move(request.audio), std::move(request.status), endpoint, clock, thread));
    };
}

std::shared_ptr<RealtimeProvider> RealtimeProvider::make(
    ChannelFactory makeChannel, std::shared_ptr<const platform::LanguageRecognizer> recognizer,
    platform::Clock& clock, QThread& thread) {
    // Built with new because the constructor is private; shared ownership is required because
    // start, stop and makeChannel use shared_from_this and weak_from_this.
    return std::shared_ptr<RealtimeProvider>(
        new RealtimeProvider(std::move(makeChannel), std::move(recognizer), clock, thread));
}

std::shared_ptr<RealtimeProvider> RealtimeProvider::make(
    ProviderEndpoint endpoint, std::shared_ptr<const platform::LanguageRecognizer> recognizer,
    platform::Clock& clock, QThread& thread) {
    return make(qwenChannels(std::move(endpoint), clock, thread), std::move(recognizer), clock, thread);
}

RealtimeProvider::RealtimeProvider(ChannelFactory makeChannel,
                                   std::shared_ptr<const platform::LanguageRecognizer> recognizer,
                                   platform::Clock& clock, QThread& thread)
    : channelFactory_(std::move(makeChannel)),
      recognizer_(std::move(recognizer)),
      clock_(clock),
      // Deleted on its own thread: the last reference may go on any thread.
      context_(new QObject(), [](QObject* context) { context->deleteLater(); }) {
    // The work of start and stop is handed to callOn with this object, so it runs on the channels'
    // thread.
    context_->moveToThread(&thread);
}

QCoro::Task<Expected<void, SessionError>> RealtimeProvider::start(nlohmann::json settings,
                                                                  account::ProviderCredentials credentials) {
    // Arguments are made before the await: GCC 12 destroys temporaries of an awaited call twice.
    auto work = std::bind(&RealtimeProvider::startHere, shared_from_this(), TransportSettings::read(settings),
                          std::move(credentials));
    // The bound shared_from_this keeps the provider alive until startHere has finished, even if
    // the caller releases it meanwhile.
    auto starting = platform::callOn(*context_, std::move(work));
    auto started = co_await std::move(starting);
    // With no result from callOn, the start is reported as cancelled.
    if (!started) {
        co_return Unexpected(SessionError::cancelled());
    }
    co_return Expected<void, SessionError>(std::move(*started));
}

QCoro::Task<> RealtimeProvider::stop() {
    auto work = std::bind(&RealtimeProvider::stopHere, shared_from_this());
    auto stopping = platform::callOn(*context_, std::move(work));
    co_await std::move(stopping);
}

void RealtimeProvider::sendPCM(QByteArray pcm, std::string_view speaker) {
    // The lock is released before the channel takes its own.
    if (const auto channel = state_.routePCM(pcm, speaker)) {
        channel->offer(std::move(pcm));
    }
}

QCoro::Task<Expected<void, SessionError>> RealtimeProvider::startHere(
    TransportSettings settings, account::ProviderCredentials credentials) {
    // Each pass is one attempt. It repeats with substitute credentials for as long as the
    // credentials in use carry a fallback hook and every attempt fails with an error that is not a
    // cancellation.
    for (;;) {
        // Stopping first removes the channels of any earlier session and moves the generation on
        // before beginStart hands out a new token.
        auto stopping = stopHere();
        co_await std::move(stopping);
        Attempt attempt;
        auto attempting = startChannels(settings, credentials, attempt);
        auto started = co_await std::move(attempting);
        if (started) {
            co_return started;
        }
        // Overtaken by a stop or another start: only what this start made is stopped (the stop that
        // overtook it owns the rest), and there is no fallback.
        if (attempt.overtaken) {
            for (const auto& channel : attempt.made) {
                auto stoppingMade = channel->stop();
                co_await std::move(stoppingMade);
            }
            co_return Unexpected(SessionError::cancelled());
        }
        // Nothing of the failed attempt stays up.
        auto stoppingFailed = stopHere();
        co_await std::move(stoppingFailed);
        // Read after the cleanup stop's finishStop has advanced the generation, so only a later
        // stop or start changes it again.
        const std::uint64_t afterFailure = state_.generation();
        // A cancellation, or credentials with no fallback, ends the start with the attempt's own
        // error.
        if (started.error().isCancellation() || !credentials.fallback) {
            co_return started;
        }
        if (onStatus) {
            onStatus(kSwitchingToFallback);
        }
        // The fallback hook runs on the application's main thread.
        auto asking = platform::callOn(*QCoreApplication::instance(), credentials.fallback);
        auto substitute = co_await std::move(asking);
        if (!substitute) {
            co_return Unexpected(SessionError::cancelled());
        }
        // The issuer answered with an error; it is passed on as a SessionError, not treated as a
        // cancellation.
        if (!*substitute) {
            co_return Unexpected(SessionError(substitute->error()));
        }
        // A stop or a start while the issuer answered ends this start.
        if (state_.generation() != afterFailure) {
            co_return Unexpected(SessionError::cancelled());
        }
        credentials = std::move(substitute->value());
    }
}

QCoro::Task<Expected<void, SessionError>> RealtimeProvider::startChannels(
    const TransportSettings& settings, const account::ProviderCredentials& credentials, Attempt& attempt) {
    const LocalConfiguration configuration = localConfiguration(settings, credentials);
    // The token binds every callback of this attempt's channels to this generation.
    const std::uint64_t token = state_.beginStart(settings, configuration);
    const auto plan = channelPlan(settings);
    for (const auto& [speaker, target] : plan) {
        auto channel = makeChannel(speaker, target, configuration, token, 0);
        // This fails once a stop has begun or another start has moved the generation on. The
        // channel is then never started and is not added to attempt.made.
        if (!state_.storeIfCurrent(token, speaker, channel)) {
            attempt.overtaken = true;
            co_return Unexpected(SessionError::cancelled());
        }
        // Recorded before starting, so startHere can stop this channel if the attempt is overtaken
        // during the await.
        attempt.made.push_back(channel);
        auto starting = channel->start();
        auto started = co_await std::move(starting);
        // Checked after the await, because a stop or another start may have run while the channel
        // was starting.
        if (!state_.isCurrent(token)) {
            attempt.overtaken = true;
            co_return Unexpected(SessionError::cancelled());
        }
        if (!started) {
            // The failed channel is already in state_, so startHere's cleanup stop reaches it.
            // When the local channel fails, the remote one is never made.
            co_return started;
        }
    }
    // The connected hook runs on the main thread only after every planned channel has started, and
    // it has finished before success is reported.
    if (credentials.connected) {
        auto work = std::bind(runConnected, credentials.connected);
        auto connecting = platform::callOn(*QCoreApplication::instance(), std::move(work));
        co_await std::move(connecting);
    }
    co_return Expected<void, SessionError>();
}

QCoro::Task<bool> RealtimeProvider::stopHere() {
    // The channels are taken out under the lock, so sendPCM finds none and storeIfCurrent refuses
    // new ones while the old ones stop.
    auto taken = state_.beginStop();
    if (taken.rebuild) {
        // Setting the rebuild's flag ends a configureLocal replay that is still running.
        taken.rebuild->stop();
    }
    for (const auto& channel : taken.channels) {
        auto stopping = channel->stop();
        co_await std::move(stopping);
    }
    // Advancing the generation here invalidates every token handed out before, including the one
    // carried by the callbacks of the channels just stopped.
    state_.finishStop();
    co_return true;
}

std::shared_ptr<ProviderChannel> RealtimeProvider::makeChannel(std::string_view speaker,
                                                               const std::string& target,
                                                               const LocalConfiguration& configuration,
                                                               std::uint64_t token, std::uint64_t revision) {
    // The callbacks hold only a weak pointer, so channels never keep the provider alive; once it
    // is released, they do nothing.
    const std::weak_ptr<RealtimeProvider> weak = weak_from_this();
    const std::string name(speaker);
    ChannelRequest request;
    request.speaker = name;
    request.target = target;
    // Only the local channel can speak. A remote request always has speech false, even when the
    // settings ask for speech.
    request.speech = speaker == kLocalSpeaker && configuration.speech;
    request.clone = configuration.clone;
    request.presetVoice = configuration.presetVoice;
    request.credentials = configuration.credentials;
    // The speaker, token and revision are fixed at creation; state_ compares them with the current
    // values to drop reports from stale channels. Status carries no revision, so a replaced local
    // channel's status still passes until the generation changes.
    request.event = [weak, name, token, revision](const nlohmann::json& event) {
        if (const auto self = weak.lock()) {
            self->deliverEvent(name, token, revision, event);
        }
    };
    request.audio = [weak, token, revision](const QByteArray& audio) {
        if (const auto self = weak.lock()) {
            self->deliverAudio(token, revision, audio);
        }
    };
    request.status = [weak, token](const std::string& status) {
        if (const auto self = weak.lock()) {
            self->deliverStatus(token, status);
        }
    };
    return channelFactory_(std::move(request));
}

void RealtimeProvider::deliverEvent(const std::string& speaker, std::uint64_t token, std::uint64_t revision,
                                    const nlohmann::json& event) {
    if (!state_.admitEvent(speaker, token, revision)) {
        return;
    }
    if (onEvent) {
        onEvent(speaker, event);
    }
    // Only the remote transcription drives language detection.
    if (speaker != kRemoteSpeaker) {
        return;
    }
    // detectLanguage returns at most one of the two: announce when the local channel is ready in
    // the detected language, and rebuild otherwise.
    auto detection = state_.detectLanguage(event, token, *recognizer_);
    if (detection.announce) {
        announce(*detection.announce);
    }
    if (detection.rebuild) {
        beginRebuild(std::move(*detection.rebuild));
    }
}

void RealtimeProvider::deliverAudio(std::uint64_t token, std::uint64_t revision,
                                    const QByteArray& audio) const {
    // Audio from a local channel that a rebuild has replaced carries an old revision and is never
    // played.
    if (state_.admitAudio(token, revision) && onAudio) {
        onAudio(audio, kTranslatedSpeechRate);
    }
}

void RealtimeProvider::deliverStatus(std::uint64_t token, const std::string& status) const {
    if (state_.admitStatus(token) && onStatus) {
        onStatus(status);
    }
}

}  // namespace vexilo::session
