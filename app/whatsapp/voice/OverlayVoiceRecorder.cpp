/// \file
/// The recorder's state machine: the choice of road, the 20 ms poll of either road, pause accounting on the
/// Clock's uptime, the checks at the end and the delayed clean-ups, which hold only what they clean.
#include "app/whatsapp/voice/OverlayVoiceRecorder.h"

#include <sys/stat.h>

#include "app/media/compatible/HelperLocation.h"
#include "app/media/compatible/HelperProcess.h"
#include "app/media/compatible/RepeatingTick.h"
#include "app/media/compatible/RuntimeFolder.h"
#include "app/whatsapp/voice/LegacyVoiceCapture.h"
#include "app/whatsapp/voice/NativeMicrophoneCapture.h"
#include "app/whatsapp/voice/VoiceRecorderTexts.h"
#include "app/whatsapp/voice/VoiceScratch.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {
namespace {

using namespace std::chrono_literals;
namespace text = recorder_text;

// Both roads are polled at this interval by the RepeatingTick that startPoller creates.
constexpr auto kPollInterval = 20ms;
// Legacy road only: after launch the helper has this long to write its status file before the held
// completion fails with the connect-timeout text.
constexpr auto kConnectLimit = 15s;
// Legacy road only: pollLegacy raises onLimit once elapsed time, with pauses excluded, reaches 180
// s; the native road relies on its own limitReached.
constexpr double kRecordingSeconds = 180;
// finish rejects anything shorter than this, in elapsed seconds, as too short.
constexpr double kShortestSeconds = 0.35;
constexpr double kSilenceLevel = 0.001;
constexpr auto kRemovalDelay = 1s;
constexpr auto kHelperStopGrace = 800ms;
constexpr auto kHelperTerminateGrace = 1s;
// A canonical WAV header is 44 bytes, so a file no larger than this holds no samples.
constexpr std::uintmax_t kHeaderBytes = 44;

OverlayFailure failure(std::string message) {
    return OverlayFailure(std::move(message), std::nullopt);
}

double seconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

QCoro::Task<> removeLater(platform::Clock& clock, std::filesystem::path folder) {
    co_await clock.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(kRemovalDelay));
    media::removeRuntimeFolder(folder);
}

/// The stop file has been written: a helper still there after the grace is asked to quit, and one that
/// ignores that is killed, since it would keep the microphone.
QCoro::Task<> endHelper(platform::Clock& clock, std::unique_ptr<media::HelperProcess> helper) {
    co_await clock.sleep(kHelperStopGrace);
    if (helper->hasTerminated()) {
        co_return;
    }
    helper->terminate();
    co_await clock.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(kHelperTerminateGrace));
    if (!helper->hasTerminated()) {
        helper->kill();
    }
}

// Picks between the two pipe error texts: a FIFO that exists but could not be opened, or no FIFO
// at all; lstat does not follow a symlink, so a link to a FIFO counts as none.
bool isPipe(const std::filesystem::path& file) {
    struct stat facts {};
    return ::lstat(file.c_str(), &facts) == 0 && S_ISFIFO(facts.st_mode);
}

}  // namespace

OverlayVoiceRecorder::OverlayVoiceRecorder(platform::audio::AudioServer& server,
                                           platform::MediaPermissions& permissions, platform::Clock& clock)
    : server_(server), permissions_(permissions), clock_(clock) {}

OverlayVoiceRecorder::~OverlayVoiceRecorder() {
    stopCapture();
}

void OverlayVoiceRecorder::start(Completion completion) {
    // A recording still running is discarded; a finished one stays for its owner.
    if (native_ || legacy_) {
        cancel();
    }
    // Each start, cancel and fail moves the generation on, so a begin or startNative still
    // awaiting permission or capture finds a mismatch and stops. For example, at 3, cancel makes
    // it 4 and start makes it 5, and the run begun under 3 returns.
    const auto generation = ++generation_;
    pausedAt_.reset();
    pausedTime_ = {};
    (void)begin(generation, std::move(completion));
}

// Permission is requested only while undetermined; every other status except authorised sends the
// run down the legacy helper road.
QCoro::Task<> OverlayVoiceRecorder::begin(std::int64_t generation, Completion completion) {
    bool authorised = false;
    const int status = permissions_.status(platform::MediaKind::audio);
    if (status == platform::kMediaNotDetermined) {
        // alive_ expires with the recorder, so a reply that arrives after destruction touches
        // nothing.
        const std::weak_ptr<int> alive = alive_;
        authorised = co_await permissions_.request(platform::MediaKind::audio);
        if (alive.expired() || generation_ != generation) {
            co_return;
        }
    } else {
        authorised = status == platform::kMediaAuthorized;
    }
    if (authorised) {
        co_await startNative(generation, std::move(completion));
    } else {
        startLegacy(std::move(completion));
    }
}

QCoro::Task<> OverlayVoiceRecorder::startNative(std::int64_t generation, Completion completion) {
    auto folder = createVoiceScratchFolder(voiceRecordingsDirectory(), clock_.now());
    if (!folder) {
        fail(completion, platform::errorText(folder.error()));
        co_return;
    }
    const std::weak_ptr<int> alive = alive_;
    auto file = *folder / "recording.wav";
    auto capture = co_await NativeMicrophoneCapture::start(server_, file);
    if (alive.expired() || generation_ != generation || !capture) {
        // Superseded or failed: this attempt's folder goes with it.
        media::removeRuntimeFolder(*folder);
        // Only the current attempt reports its failure; a superseded one drops its completion
        // without calling it.
        if (!alive.expired() && generation_ == generation) {
            fail(completion, capture.error().message);
        }
        co_return;
    }
    // State is stored only after capture has started, and started_ is taken now, so elapsed counts
    // from the first captured moment.
    native_ = std::move(*capture);
    runtime_ = *folder;
    file_ = file;
    started_ = clock_.uptime();
    startPoller(&OverlayVoiceRecorder::pollNative);
    completion({});
}

void OverlayVoiceRecorder::startLegacy(Completion completion) {
    // A missing helper is reported with the no-permission text, because this road is reached only
    // when microphone access was not authorised.
    const auto helper = media::findHelper(media::helperCandidates(platform::homeDirectory(), "/"));
    if (!helper) {
        fail(completion, text::kNoPermission);
        return;
    }
    auto folder = createVoiceScratchFolder(voiceRecordingsDirectory(), clock_.now());
    if (!folder) {
        fail(completion, platform::errorText(folder.error()));
        return;
    }
    // runtime_ is set before the pipe is opened, so a failure here goes through cancel, which
    // schedules this folder's removal.
    runtime_ = *folder;
    file_ = *folder / "recording.wav";
    const auto pipeFile = *folder / "local.pcm";
    auto pipe = media::openAudioPipe(pipeFile);
    if (!pipe) {
        fail(completion, isPipe(pipeFile) ? text::kCannotOpenPipe : text::kCannotPreparePipe);
        return;
    }
    auto launched = media::HelperProcess::launch(*helper, {"--runtime", folder->string(), "--capture"});
    if (!launched) {
        fail(completion, text::kCannotLaunchHelper);
        return;
    }
    legacy_ = std::make_unique<LegacyVoiceCapture>(std::move(*pipe), std::move(*launched));
    // The completion is held until pollLegacy reads the helper's status; started_ stays empty
    // meanwhile, so elapsed is 0.
    waiting_ = std::move(completion);
    waitingSince_ = clock_.uptime();
    startPoller(&OverlayVoiceRecorder::pollLegacy);
}

void OverlayVoiceRecorder::startPoller(void (OverlayVoiceRecorder::*poll)()) {
    // A new tick replaces any earlier poller, and resetting poller_ stops polling; the lambda
    // captures this, and stopCapture in the destructor resets poller_ first.
    poller_ =
        std::make_unique<media::RepeatingTick>(clock_, kPollInterval, [this, poll] { (this->*poll)(); });
    poller_->start();
}

void OverlayVoiceRecorder::pollNative() {
    if (!native_) {
        return;
    }
    // A stream that died during a pause is reported by resume().
    if (!pausedAt_ && native_->ended()) {
        cancel();
        if (onFailure) {
            onFailure(text::kEndedUnexpectedly);
        }
        return;
    }
    // At the limit only polling stops; capture stays, so finish can still close and keep the file.
    if (native_->limitReached()) {
        poller_.reset();
        if (onLimit) {
            onLimit();
        }
    }
}

void OverlayVoiceRecorder::pollLegacy() {
    if (!legacy_ || !legacy_->pipeOpen() || !runtime_) {
        return;
    }
    // The helper is serviced even while paused; the flag lets LegacyVoiceCapture treat paused
    // input differently.
    legacy_->poll(pausedAt_.has_value());
    if (waiting_) {
        const auto status = media::readStatusFile(*runtime_ / "local.status");
        if (!status) {
            // With no start mark, value_or makes the wait zero, so it cannot time out.
            if (clock_.uptime() - waitingSince_.value_or(clock_.uptime()) > kConnectLimit) {
                fail(std::exchange(waiting_, nullptr), text::kConnectTimeout);
            }
            return;
        }
        // Taken out before use, so a later tick cannot call it twice.
        auto completion = std::exchange(waiting_, nullptr);
        if (status->find(text::kHelperConnected) == std::string::npos) {
            fail(completion, text::kHelperCannotCapture);
            return;
        }
        // Restarted at connection, so the helper's start-up time is not counted as recording.
        started_ = clock_.uptime();
        const auto generation = generation_;
        completion({});
        // The completion may finish or cancel the recorder, which changes generation_ or clears
        // legacy_, so both are checked before legacy_ is touched again.
        if (generation_ != generation || !legacy_) {
            return;  // the owner finished or cancelled from its completion
        }
    }
    if (legacy_->helperTerminated()) {
        cancel();
        if (onFailure) {
            onFailure(text::kHelperExited);
        }
        return;
    }
    if (legacy_->limitReached() || elapsed() >= kRecordingSeconds) {
        poller_.reset();
        if (onLimit) {
            onLimit();
        }
    }
}

void OverlayVoiceRecorder::fail(const Completion& completion, const std::string& message) {
    // cancel runs first, so the owner's completion sees a cleared recorder and may start again at
    // once.
    cancel();
    completion(Unexpected(failure(message)));
}

void OverlayVoiceRecorder::pause() {
    // A second pause changes nothing and keeps the first pause's time.
    if (pausedAt_) {
        return;
    }
    if (native_) {
        native_->setPaused(true);
    }
    if (legacy_) {
        legacy_->silenceRecentLevel();
    }
    pausedAt_ = clock_.uptime();
}

Expected<void, OverlayFailure> OverlayVoiceRecorder::resume() {
    if (!pausedAt_) {
        return {};
    }
    if (legacy_) {
        legacy_->drain();
    }
    if (native_) {
        // A stream that ended during the pause fails here, and pausedAt_ stays set, so elapsed
        // stays frozen.
        if (native_->ended()) {
            return Unexpected(failure(text::kCannotResume));
        }
        native_->setPaused(false);
    }
    // Example: started at uptime 10 s, paused at 20 s and resumed at 25 s adds 5 s; at 30 s
    // elapsed gives 30 − 10 − 5 = 15 s.
    pausedTime_ += clock_.uptime() - *pausedAt_;
    pausedAt_.reset();
    return {};
}

double OverlayVoiceRecorder::elapsed() const {
    if (!started_) {
        return 0;
    }
    // While paused, the pause moment stands in for now, so the count stands still.
    return seconds(pausedAt_.value_or(clock_.uptime()) - *started_ - pausedTime_);
}

double OverlayVoiceRecorder::level() {
    if (pausedAt_) {
        return 0;
    }
    if (native_) {
        return native_->readLevel();
    }
    return legacy_ ? legacy_->recentLevel() : 0;
}

double OverlayVoiceRecorder::maximumLevel() const {
    if (native_) {
        return native_->maximumLevel();
    }
    return legacy_ ? legacy_->maximumLevel() : 0;
}

Expected<std::filesystem::path, OverlayFailure> OverlayVoiceRecorder::finish() {
    (void)level();
    // Duration is fixed before polling and capture stop, so tearing down adds no time.
    const double duration = elapsed();
    poller_.reset();
    Expected<void, int> written;
    if (native_) {
        written = native_->finish();
    }
    // Read once capture has stopped, so the last block counts too.
    const double highest = maximumLevel();
    // The legacy samples must be taken before stopCapture destroys legacy_.
    std::string pcm = legacy_ ? legacy_->takePcm() : std::string();
    stopCapture();
    // A missing file or a duration under 0.35 s discards the run and its folder.
    if (!file_ || duration < kShortestSeconds) {
        cancel();
        return Unexpected(failure(text::kTooShort));
    }
    // A native write error returns without cancel, so file_ and the runtime folder are left as
    // they are.
    if (!written) {
        return Unexpected(failure(platform::errorText(written.error())));
    }
    if (!pcm.empty()) {
        // The legacy road's raw PCM becomes a WAV file, written atomically as a private file at
        // the same path the native road uses.
        const auto stored = platform::writePrivateFileAtomically(*file_, voiceWAV(pcm));
        if (!stored) {
            return Unexpected(failure(platform::errorText(stored.error().cause.value())));
        }
    }
    started_.reset();
    // The peak, read after capture stopped, decides silence; a silent take is discarded like a
    // short one.
    if (highest <= kSilenceLevel) {
        cancel();
        return Unexpected(failure(text::kSilent));
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(*file_, error);
    if (error || size <= kHeaderBytes) {
        cancel();
        return Unexpected(failure(text::kEmptyFile));
    }
    // The folder stays with the recorder: a later start does not cancel a finished run, and only
    // the next cancel schedules its removal.
    return *file_;
}

void OverlayVoiceRecorder::cancel() {
    // Bumping the generation ends any pending begin and stops pollLegacy from continuing after a
    // completion.
    ++generation_;
    waiting_ = nullptr;
    pausedAt_.reset();
    pausedTime_ = {};
    // Capture stops while runtime_ is still set, so stopHelper can write the stop file into the
    // folder before the folder is handed to removeLater.
    stopCapture();
    started_.reset();
    file_.reset();
    if (auto folder = std::exchange(runtime_, std::nullopt)) {
        (void)removeLater(clock_, std::move(*folder));
    }
}

void OverlayVoiceRecorder::stopCapture() {
    poller_.reset();
    native_.reset();
    if (legacy_) {
        // The pipe is closed before the helper is told to stop.
        legacy_->closePipe();
        stopHelper();
        legacy_.reset();
    }
}

void OverlayVoiceRecorder::stopHelper() {
    auto helper = legacy_ ? legacy_->takeHelper() : nullptr;
    if (!helper) {
        return;
    }
    if (runtime_) {
        // The stop file is the first request to quit; endHelper follows up with terminate and then
        // kill.
        media::writeStopFile(*runtime_);
    }
    (void)endHelper(clock_, std::move(helper));
}

}  // namespace vexilo::whatsapp
