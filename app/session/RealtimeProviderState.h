/// \file
/// The transport's shared state behind its one lock: the live channel of each speaker, the generation
/// token that filters what stale channels report, the local channel's revision and the local audio held
/// while that channel is rebuilt for the other party's language. Every operation takes the lock for a short
/// read or write and returns what the caller then does outside it (offer audio, stop channels, call back),
/// so no callback, wait or channel lock ever runs under it.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/client/ProviderCredentials.h"
#include "app/session/ProviderChannel.h"
#include "app/session/RemoteLanguageDetection.h"
#include "app/session/TransportSettings.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/LanguageRecognizer.h"

namespace vexilo::session {

inline constexpr std::string_view kLocalSpeaker = "local";
inline constexpr std::string_view kRemoteSpeaker = "remote";

/// What local channels are built from, kept for rebuilds.
struct LocalConfiguration {
    account::ProviderCredentials credentials;
    bool speech = false;
    bool clone = true;
    std::optional<std::string> presetVoice;
};

/// Safe from any thread.
class RealtimeProviderState {
  public:
    using Channel = std::shared_ptr<ProviderChannel>;
    /// Longest buffer sendPCM accepts (two seconds), and the most local audio held (ten seconds).
    static constexpr qsizetype kLargestBuffer = 64'000;
    static constexpr qsizetype kHeldBytes = 320'000;

    /// What a stop takes out: the channels to stop and the running rebuild's flag to set, both outside the
    /// lock.
    struct Taken {
        std::vector<Channel> channels;
        std::shared_ptr<platform::StopFlag> rebuild;
    };
    /// A rebuild of the local channel to start, and the one it supersedes (its flag to set).
    struct Rebuild {
        std::string language;
        LocalConfiguration configuration;
        std::uint64_t token = 0;
        std::uint64_t revision = 0;
        std::shared_ptr<platform::StopFlag> flag;
        std::shared_ptr<platform::StopFlag> superseded;
    };
    /// What one remote event decided: a language to announce now, or a rebuild to start.
    struct Detection {
        std::optional<std::string> announce;
        std::optional<Rebuild> rebuild;
    };
    /// One step of a rebuild's replay.
    struct ReplayStep {
        enum class Kind { Stale, Settled, Chunk };
        Kind kind = Kind::Stale;
        QByteArray chunk;
    };

    /// Begins a session with these settings; returns its token.
    std::uint64_t beginStart(const TransportSettings& settings, LocalConfiguration configuration);
    /// Stores a channel the start with `token` made, unless a stop or another start came first.
    bool storeIfCurrent(std::uint64_t token, std::string_view speaker, Channel channel);
    /// No stop and no other start since the start with `token`.
    bool isCurrent(std::uint64_t token) const;
    Taken beginStop();
    /// After the taken channels have stopped: nothing of them passes from here on.
    void finishStop();
    std::uint64_t generation() const;

    bool admitEvent(std::string_view speaker, std::uint64_t token, std::uint64_t revision) const;
    bool admitAudio(std::uint64_t token, std::uint64_t revision) const;
    bool admitStatus(std::uint64_t token) const;
    /// Hands a remote event to the detection while the session detects the other party's language. Events
    /// of one session come one at a time, from its remote channel's reader.
    Detection detectLanguage(const nlohmann::json& event, std::uint64_t token,
                             const platform::LanguageRecognizer& recognizer);

    /// The channel to offer `pcm` to, or none: dropped (too long, odd length, no such channel) or held for
    /// the local channel being rebuilt.
    Channel routePCM(const QByteArray& pcm, std::string_view speaker);

    /// Takes the old local channel out for the rebuild (none when there was none); nullopt when the rebuild
    /// is no longer current.
    std::optional<Channel> takeLocal(std::uint64_t token, std::uint64_t revision);
    /// The session is still the rebuild's and no newer rebuild began.
    bool rebuildIsCurrent(std::uint64_t token, std::uint64_t revision) const;
    bool storeLocal(std::uint64_t token, std::uint64_t revision, Channel channel);
    /// The next 3,200 bytes of held audio; once none is left the local channel is ready for `language`.
    ReplayStep nextReplayStep(std::uint64_t token, std::uint64_t revision, const std::string& language);

    // Views for tests and probes.
    QByteArray pendingLocal() const;
    bool localReady() const;
    std::string localLanguage() const;
    bool automatic() const;
    Channel channel(std::string_view speaker) const;

  private:
    bool rebuildIsCurrentLocked(std::uint64_t token, std::uint64_t revision) const;
    /// The session with `token` runs and detects the other party's language.
    bool detecting(std::uint64_t token) const;
    bool detectingLocked(std::uint64_t token) const;

    mutable std::mutex lock_;
    std::map<std::string, Channel, std::less<>> channels_;
    std::uint64_t generation_ = 0;
    bool automatic_ = false;
    bool stopping_ = false;
    /// The detection has a lock of its own, so the recogniser never holds up the audio path.
    std::mutex detectionLock_;
    RemoteLanguageDetection detection_;
    std::uint64_t detectionToken_ = 0;  ///< the session detection_ belongs to
    bool localReady_ = false;
    std::string localLanguage_ = "en";
    std::uint64_t localRevision_ = 0;
    QByteArray pendingLocal_;
    std::shared_ptr<platform::StopFlag> localSetup_;
    std::optional<LocalConfiguration> localConfiguration_;
};

}  // namespace vexilo::session
