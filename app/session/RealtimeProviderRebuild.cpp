/// \file
/// The local channel rebuilt for the other party's language once it is detected: the old channel stopped, a
/// new one started for the language, the speech held meanwhile replayed to it, then the language announced.
#include <algorithm>

#include "app/session/RealtimeProvider.h"

namespace vexilo::session {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kReplayPause = 20ms;  // five times real time for 3,200-byte chunks
constexpr char kRebuildFailed[] = "已识别对方语言，但译音连接失败，请结束后重新开始";

nlohmann::json remoteLanguageEvent(const std::string& language) {
    return {{"type", "translator.remote_language"}, {"language", language}};
}

}  // namespace

void RealtimeProvider::announce(const std::string& language) const {
    if (onEvent) {
        onEvent(std::string(kRemoteSpeaker), remoteLanguageEvent(language));
    }
}

void RealtimeProvider::beginRebuild(Rebuild rebuild) {
    // Set outside the provider's lock: on a fake clock the superseded rebuild resumes inside stop().
    if (rebuild.superseded) {
        rebuild.superseded->stop();
    }
    // The task runs on by itself; its flag is what ends it early.
    [[maybe_unused]] auto task = configureLocal(weak_from_this(), std::move(rebuild));
}

void RealtimeProvider::reportRebuildFailure(const Rebuild& rebuild) const {
    if (state_.rebuildIsCurrent(rebuild.token, rebuild.revision) && onStatus) {
        onStatus(kRebuildFailed);
    }
}

QCoro::Task<> RealtimeProvider::configureLocal(std::weak_ptr<RealtimeProvider> weak, Rebuild rebuild) {
    std::shared_ptr<ProviderChannel> channel;
    {
        const auto self = weak.lock();
        if (!self) {
            co_return;
        }
        const auto old = self->state_.takeLocal(rebuild.token, rebuild.revision);
        if (!old) {
            co_return;
        }
        channel = *old;
    }
    if (channel) {
        auto stopping = channel->stop();
        co_await std::move(stopping);
    }
    platform::Clock* clock = nullptr;
    {
        const auto self = weak.lock();
        if (!self || !self->state_.rebuildIsCurrent(rebuild.token, rebuild.revision) ||
            rebuild.flag->stopped()) {
            co_return;
        }
        channel = self->makeChannel(kLocalSpeaker, rebuild.language, rebuild.configuration, rebuild.token,
                                    rebuild.revision);
        if (!self->state_.storeLocal(rebuild.token, rebuild.revision, channel)) {
            co_return;
        }
        clock = &self->clock_;
    }
    auto starting = channel->start();
    auto started = co_await std::move(starting);
    if (!started) {
        if (const auto self = weak.lock()) {
            self->reportRebuildFailure(rebuild);
        }
        co_return;
    }
    // The provider is held only between awaits, so releasing it ends the replay at the next step. Chunks keep
    // to a 20 ms schedule, so late wake-ups do not add up and the replay stays at five times real time; one
    // that is behind goes at once but never makes up for more than one pause.
    auto due = clock->uptime();
    for (;;) {
        RealtimeProviderState::ReplayStep step;
        {
            const auto self = weak.lock();
            if (!self) {
                co_return;
            }
            if (!rebuild.flag->stopped()) {
                step = self->state_.nextReplayStep(rebuild.token, rebuild.revision, rebuild.language);
            }
            if (step.kind == RealtimeProviderState::ReplayStep::Kind::Settled) {
                self->announce(rebuild.language);
                co_return;
            }
        }
        if (step.kind == RealtimeProviderState::ReplayStep::Kind::Stale) {
            auto stopping = channel->stop();
            co_await std::move(stopping);
            co_return;
        }
        channel->offer(std::move(step.chunk));
        due = std::max(due + kReplayPause, clock->uptime());
        const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(due - clock->uptime());
        auto pausing = clock->sleepUnlessStopped(pause, rebuild.flag);
        co_await std::move(pausing);
        if (rebuild.flag->stopped()) {
            if (const auto self = weak.lock()) {
                self->reportRebuildFailure(rebuild);
            }
            co_return;
        }
    }
}

}  // namespace vexilo::session
