/// \file
/// The transport's state transitions, each under the one lock.
#include "app/session/RealtimeProviderState.h"

namespace vexilo::session {
namespace {

// Held local speech is replayed in slices of at most this many bytes, the last one shorter. For
// example, 7,000 held bytes go as 3,200, 3,200 and 600.
constexpr qsizetype kReplayChunk = 3'200;  // 100 ms of 16 kHz 16-bit mono

}  // namespace

std::uint64_t RealtimeProviderState::beginStart(const TransportSettings& settings,
                                                LocalConfiguration configuration) {
    const std::lock_guard guard(lock_);
    // Every earlier token stops matching. localReady_ true lets local PCM go straight to the
    // channel until a detection asks for a rebuild.
    ++generation_;
    stopping_ = false;
    automatic_ = settings.automatic();
    pendingLocal_.clear();
    localReady_ = true;
    localLanguage_ = settings.localTarget();
    localRevision_ = 0;
    localConfiguration_ = std::move(configuration);
    return generation_;
}

bool RealtimeProviderState::storeIfCurrent(std::uint64_t token, std::string_view speaker, Channel channel) {
    const std::lock_guard guard(lock_);
    if (token != generation_ || stopping_) {
        return false;
    }
    // A second channel stored for the same speaker replaces the first.
    channels_.insert_or_assign(std::string(speaker), std::move(channel));
    return true;
}

bool RealtimeProviderState::isCurrent(std::uint64_t token) const {
    const std::lock_guard guard(lock_);
    return token == generation_ && !stopping_;
}

RealtimeProviderState::Taken RealtimeProviderState::beginStop() {
    const std::lock_guard guard(lock_);
    // Clearing automatic_ and the configuration stops both detection and the holding of local PCM
    // for the rest of the stop.
    automatic_ = false;
    stopping_ = true;
    localConfiguration_.reset();
    pendingLocal_.clear();
    Taken taken;
    // The flag is handed over and none is left, so a second stop gets a null rebuild.
    taken.rebuild = std::exchange(localSetup_, nullptr);
    for (auto& [speaker, channel] : channels_) {
        taken.channels.push_back(std::move(channel));
    }
    channels_.clear();
    return taken;
}

void RealtimeProviderState::finishStop() {
    const std::lock_guard guard(lock_);
    // Starting from generation 0, startHere's first stop moves it to 1 and beginStart to 2 (the
    // token). A later stop ends at 3, so callbacks carrying token 2 are refused.
    ++generation_;
}

std::uint64_t RealtimeProviderState::generation() const {
    const std::lock_guard guard(lock_);
    return generation_;
}

bool RealtimeProviderState::admitEvent(std::string_view speaker, std::uint64_t token,
                                       std::uint64_t revision) const {
    const std::lock_guard guard(lock_);
    // Events of channels being stopped still pass until the stop has finished.
    return token == generation_ && (speaker != kLocalSpeaker || revision == localRevision_);
}

bool RealtimeProviderState::admitAudio(std::uint64_t token, std::uint64_t revision) const {
    const std::lock_guard guard(lock_);
    // Unlike events, audio and status are refused as soon as a stop begins.
    return token == generation_ && revision == localRevision_ && !stopping_;
}

bool RealtimeProviderState::admitStatus(std::uint64_t token) const {
    const std::lock_guard guard(lock_);
    return token == generation_ && !stopping_;
}

RealtimeProviderState::Detection RealtimeProviderState::detectLanguage(
    const nlohmann::json& event, std::uint64_t token, const platform::LanguageRecognizer& recognizer) {
    // A quick check under lock_ that avoids running the recogniser for sessions that do not
    // detect.
    if (!detecting(token)) {
        return {};
    }
    // The recogniser runs outside the lock that sendPCM takes for every captured buffer.
    std::optional<std::string> code;
    {
        const std::lock_guard guard(detectionLock_);
        if (detectionToken_ != token) {
            detection_ = {};  // a new session detects afresh
            detectionToken_ = token;
        }
        // observe yields a code only when it has settled on a language; otherwise no change is
        // made.
        code = detection_.observe(event, recognizer);
    }
    if (!code) {
        return {};
    }
    const std::lock_guard guard(lock_);
    // Checked again because a stop or start may have run while the recogniser was working.
    if (!detectingLocked(token)) {
        return {};
    }
    // For example, with local target "en" ready and "en" detected, the language is only announced.
    if (localReady_ && localLanguage_ == *code) {
        return {std::move(code), std::nullopt};
    }
    // The new revision makes the old local channel's audio and events fail admission, and
    // localReady_ false makes routePCM hold local speech from now on. The previous flag goes into
    // the Rebuild as superseded so that beginRebuild can stop it.
    ++localRevision_;
    localReady_ = false;
    Rebuild rebuild{
        *code,      *localConfiguration_, token, localRevision_, std::make_shared<platform::StopFlag>(),
        localSetup_};
    localSetup_ = rebuild.flag;
    return {std::nullopt, std::move(rebuild)};
}

bool RealtimeProviderState::detecting(std::uint64_t token) const {
    const std::lock_guard guard(lock_);
    return detectingLocked(token);
}

bool RealtimeProviderState::detectingLocked(std::uint64_t token) const {
    return automatic_ && !stopping_ && token == generation_ && localConfiguration_;
}

RealtimeProviderState::Channel RealtimeProviderState::routePCM(const QByteArray& pcm,
                                                               std::string_view speaker) {
    // Buffers larger than kLargestBuffer, or with an odd byte count, are dropped before the lock
    // is taken.
    if (pcm.size() > kLargestBuffer || pcm.size() % 2 != 0) {
        return nullptr;
    }
    const std::lock_guard guard(lock_);
    if (speaker == kLocalSpeaker && automatic_ && !stopping_ && !localReady_) {
        pendingLocal_.append(pcm);
        // Only the newest kHeldBytes are kept; older speech is cut from the front.
        if (pendingLocal_.size() > kHeldBytes) {
            pendingLocal_.remove(0, pendingLocal_.size() - kHeldBytes);
        }
        return nullptr;
    }
    const auto found = channels_.find(speaker);
    return found == channels_.end() ? nullptr : found->second;
}

bool RealtimeProviderState::rebuildIsCurrentLocked(std::uint64_t token, std::uint64_t revision) const {
    return token == generation_ && revision == localRevision_ && !stopping_;
}

std::optional<RealtimeProviderState::Channel> RealtimeProviderState::takeLocal(std::uint64_t token,
                                                                               std::uint64_t revision) {
    const std::lock_guard guard(lock_);
    if (!rebuildIsCurrentLocked(token, revision)) {
        return std::nullopt;
    }
    const auto found = channels_.find(kLocalSpeaker);
    if (found == channels_.end()) {
        // An empty but engaged channel means the rebuild is current and there is simply no local
        // channel, unlike nullopt for a stale one; configureLocal then skips the stop and still
        // builds.
        return Channel();
    }
    Channel old = std::move(found->second);
    channels_.erase(found);
    return old;
}

bool RealtimeProviderState::rebuildIsCurrent(std::uint64_t token, std::uint64_t revision) const {
    const std::lock_guard guard(lock_);
    return rebuildIsCurrentLocked(token, revision);
}

bool RealtimeProviderState::storeLocal(std::uint64_t token, std::uint64_t revision, Channel channel) {
    const std::lock_guard guard(lock_);
    if (!rebuildIsCurrentLocked(token, revision)) {
        return false;
    }
    channels_.insert_or_assign(std::string(kLocalSpeaker), std::move(channel));
    return true;
}

RealtimeProviderState::ReplayStep RealtimeProviderState::nextReplayStep(std::uint64_t token,
                                                                        std::uint64_t revision,
                                                                        const std::string& language) {
    const std::lock_guard guard(lock_);
    if (!rebuildIsCurrentLocked(token, revision)) {
        return {};
    }
    // Emptying the queue and marking the channel ready happen under the lock routePCM takes, so no
    // captured buffer can land between the last chunk and the switch back to direct routing.
    if (pendingLocal_.isEmpty()) {
        localReady_ = true;
        localLanguage_ = language;
        return {ReplayStep::Kind::Settled, {}};
    }
    ReplayStep step{ReplayStep::Kind::Chunk, pendingLocal_.left(kReplayChunk)};
    pendingLocal_.remove(0, step.chunk.size());
    return step;
}

QByteArray RealtimeProviderState::pendingLocal() const {
    const std::lock_guard guard(lock_);
    return pendingLocal_;
}

bool RealtimeProviderState::localReady() const {
    const std::lock_guard guard(lock_);
    return localReady_;
}

std::string RealtimeProviderState::localLanguage() const {
    const std::lock_guard guard(lock_);
    return localLanguage_;
}

bool RealtimeProviderState::automatic() const {
    const std::lock_guard guard(lock_);
    return automatic_;
}

RealtimeProviderState::Channel RealtimeProviderState::channel(std::string_view speaker) const {
    const std::lock_guard guard(lock_);
    const auto found = channels_.find(speaker);
    return found == channels_.end() ? nullptr : found->second;
}

}  // namespace vexilo::session
