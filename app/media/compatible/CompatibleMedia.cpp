/// \file
/// The fallback to the capture helper, its start wait, the pipe poller and the stop.
#include "app/media/compatible/CompatibleMedia.h"

#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <array>
#include <cerrno>

#include "app/media/PhysicalMicrophone.h"
#include "app/media/compatible/RuntimeFolder.h"
#include "vexilo/platform/OtherApplications.h"
#include "vexilo/platform/PollUntil.h"

namespace vexilo::media {
namespace {

using namespace std::chrono_literals;

// The order sets the order of descriptors_. Each name is used for "<name>.pcm" and "<name>.status"
// in the runtime folder, and as the speaker passed to onPCM.
constexpr std::array<const char*, 2> kPipeNames = {"local", "remote"};
// 3200 bytes is 1600 16-bit samples. With kReadsPerTick reads, each pipe gives at most 25,600
// bytes per 20 ms tick.
constexpr std::size_t kReadSize = 3200;
constexpr int kReadsPerTick = 8;
constexpr auto kPollInterval = 20ms;
constexpr auto kWaitStep = 100ms;
// 150 steps of kWaitStep (100 ms) is about fifteen seconds of start wait. kStopWaits gives the
// helper 15 × 100 ms = 1.5 s to see the stop file.
constexpr int kStartWaits = 150;
constexpr int kStopWaits = 15;
/// After the terminate request, how many steps the helper has before it is killed (1 s).
constexpr int kTerminateWaits = 10;

constexpr char kConnected[] = "麦克风已连接";
constexpr char kNoHelper[] = "麦克风；当前也未找到原有已授权的 Lorvane 音频助手";
constexpr char kNotPhysical[] = "兼容音频模式需要把系统默认输入设为物理麦克风，不能使用虚拟设备或聚合设备。";
constexpr char kOnlyDefault[] =
    "兼容音频助手只能使用系统默认麦克风，请选择“系统默认”或先在系统声音设置中切换输入。";
constexpr char kStartTimeout[] = "原有音频助手未能在十五秒内连接麦克风。";
constexpr char kHelperSays[] = "原有音频助手：";
constexpr char kModeLine[] = "兼容音频模式 · 使用原有已授权助手，系统默认麦克风：";
constexpr char kStatusPrefix[] = "兼容音频 · ";
constexpr char kExited[] = "兼容音频助手已退出，请停止同译后重新开始。";

// Only a NativeMediaError of kind denied whose payload is kMicrophone starts the fallback. Any
// other error, or another CaptureError alternative, goes back to the caller unchanged.
bool isMicrophoneDenial(const CaptureError& error) {
    const auto* ours = std::get_if<NativeMediaError>(&error);
    return ours && ours->kind() == NativeMediaError::Case::denied &&
           ours->payload() == NativeMediaError::kMicrophone;
}

/// The helper's arguments: the call application by the identifiers the helper knows it by.
std::vector<std::string> helperArguments(const std::filesystem::path& folder, const std::string& remoteApp) {
    // Any remoteApp other than "wechat" or "whatsapp" adds no --remote-bundle argument.
    std::vector<std::string> arguments{"--runtime", folder.string(), "--capture"};
    if (remoteApp == "wechat") {
        arguments.insert(arguments.end(), {"--remote-bundle", std::string(platform::kWeChatBundle)});
    } else if (remoteApp == "whatsapp") {
        arguments.insert(arguments.end(), {"--remote-bundle", std::string(platform::kWhatsAppBundle)});
    }
    return arguments;
}

CaptureError unavailable(std::string message) {
    return NativeMediaError::unavailable(std::move(message));
}

}  // namespace

CompatibleMedia::CompatibleMedia(std::unique_ptr<NativeMediaCapturing> native,
                                 std::vector<std::filesystem::path> helpers,
                                 platform::audio::AudioServer& server, platform::Clock& clock)
    : native_(std::move(native)), helperCandidates_(std::move(helpers)), server_(server), clock_(clock) {
    // The callbacks use this object directly: the destructor ends the native capture before anything else.
    native_->setOnPCM(
        [this](const QByteArray& audio, const std::string& speaker) { forwardNativePCM(audio, speaker); });
    // The callback is copied under the lock and called outside it, so lock_ is never held during a
    // callback. Frames pass without any generation check.
    native_->setOnFrame([this](const PixelBuffer& frame) {
        FrameCallback onFrame;
        {
            std::lock_guard lock(lock_);
            onFrame = onFrame_;
        }
        if (onFrame) {
            onFrame(frame);
        }
    });
    // The generation is taken when the status arrives, and nativeOnly makes the queued delivery
    // drop once native audio is no longer the active path.
    native_->setOnStatus([this](const std::string& text) {
        std::uint64_t token = 0;
        {
            std::lock_guard lock(lock_);
            token = generation_;
        }
        emitStatus(text, token, true);
    });
}

// native_ is reset first so no native callback can reach `this` afterwards. endCurrent moves the
// generation, so anything still queued returns early when queue_ runs it during destruction.
CompatibleMedia::~CompatibleMedia() {
    native_.reset();
    auto [runtime, helper] = endCurrent();
    helper.reset();  // killed and reaped if it still runs
    if (runtime) {
        removeRuntimeFolder(*runtime);
    }
}

void CompatibleMedia::setOnPCM(PCMCallback callback) {
    std::lock_guard lock(lock_);
    onPCM_ = std::move(callback);
}

void CompatibleMedia::setOnFrame(FrameCallback callback) {
    std::lock_guard lock(lock_);
    onFrame_ = std::move(callback);
}

void CompatibleMedia::setOnStatus(StatusCallback callback) {
    std::lock_guard lock(lock_);
    onStatus_ = std::move(callback);
}

// The token is captured on the native capture's thread. On the queue, the chunk is dropped if a
// stop or a newer start has moved the generation, or native audio is no longer active.
void CompatibleMedia::forwardNativePCM(const QByteArray& audio, const std::string& speaker) {
    std::uint64_t token = 0;
    {
        std::lock_guard lock(lock_);
        token = generation_;
    }
    queue_.async([this, audio, speaker, token] {
        PCMCallback onPCM;
        {
            std::lock_guard lock(lock_);
            if (!nativeActive_ || generation_ != token) {
                return;
            }
            onPCM = onPCM_;
        }
        if (onPCM) {
            onPCM(audio, speaker);
        }
    });
}

// nativeOnly picks which flag must still be set: nativeActive_ for native status, active_ for
// helper-run status.
void CompatibleMedia::emitStatus(std::string text, std::uint64_t token, bool nativeOnly) {
    queue_.async([this, text = std::move(text), token, nativeOnly] {
        StatusCallback onStatus;
        {
            std::lock_guard lock(lock_);
            if (generation_ != token || !(nativeOnly ? nativeActive_ : active_)) {
                return;
            }
            onStatus = onStatus_;
        }
        if (onStatus) {
            onStatus(text);
        }
    });
}

bool CompatibleMedia::nativeIsCurrent(std::uint64_t token) {
    std::lock_guard lock(lock_);
    return nativeActive_ && generation_ == token;
}

bool CompatibleMedia::runIsCurrent(std::uint64_t token) {
    std::lock_guard lock(lock_);
    return active_ && generation_ == token;
}

// Any earlier run is stopped first. The new token and nativeActive_ are set before the native
// start, so native deliveries that arrive while it starts are already let through.
QCoro::Task<Expected<void, CaptureError>> CompatibleMedia::startAudio(std::optional<std::string> microphoneID,
                                                                      std::string remoteApp) {
    co_await stopAudio();
    std::uint64_t token = 0;
    {
        std::lock_guard lock(lock_);
        token = ++generation_;
        nativeActive_ = true;
    }
    auto started = co_await native_->startAudio(microphoneID, remoteApp);
    if (started) {
        if (nativeIsCurrent(token)) {
            co_return started;
        }
        // A native start that succeeded after a stop or newer start overtook it is turned into a
        // cancelled error. That error is not a microphone denial, so it is returned below.
        started = Unexpected(CompatibleAudioError::cancelled());
    }
    bool owned = false;
    {
        std::lock_guard lock(lock_);
        // owned means no stop or start came in meanwhile. Clearing nativeActive_ only then avoids
        // touching a newer call's state.
        owned = generation_ == token;
        if (owned) {
            nativeActive_ = false;
        }
    }
    if (!isMicrophoneDenial(started.error())) {
        co_return started;
    }
    // A denial that was overtaken returns success without starting anything, because the state now
    // belongs to the later call.
    if (!owned) {
        co_return Expected<void, CaptureError>{};
    }
    auto legacy = co_await startLegacy(std::move(microphoneID), std::move(remoteApp), token);
    co_return legacy;
}

// Three preconditions are checked in order: a helper can be found, the default input is a physical
// microphone, and any requested microphone is that same one.
Expected<CompatibleMedia::LegacyPlan, CaptureError> CompatibleMedia::planLegacy(
    const std::optional<std::string>& microphoneID) {
    auto helper = findHelper(helperCandidates_);
    if (!helper) {
        return Unexpected(NativeMediaError::denied(kNoHelper));
    }
    const auto defaultIndex = server_.defaultSource();
    const auto microphones = PhysicalMicrophone::discover(server_);
    const auto microphone = std::find_if(microphones.begin(), microphones.end(), [&](const auto& entry) {
        // With no default source, nothing matches, and the result is kNotPhysical.
        return defaultIndex && entry.objectID == *defaultIndex;
    });
    if (microphone == microphones.end()) {
        return Unexpected(unavailable(kNotPhysical));
    }
    // An absent or empty ID means "system default" and is always accepted.
    if (microphoneID && !microphoneID->empty() && *microphoneID != microphone->id) {
        return Unexpected(unavailable(kOnlyDefault));
    }
    return LegacyPlan{std::move(*helper), microphone->name};
}

// On success the folder is returned. An empty optional means a stop came first, and an error means
// the folder or a pipe could not be made.
Expected<std::optional<std::filesystem::path>, CaptureError> CompatibleMedia::installRun(
    std::uint64_t token) {
    auto folder = createRuntimeFolder(QDir::tempPath().toStdString());
    if (!folder) {
        return Unexpected(
            CompatibleAudioError::system(CompatibleAudioError::Step::runtimeFolder, folder.error()));
    }
    std::vector<std::pair<std::string, platform::UniqueDescriptor>> pipes;
    for (const char* name : kPipeNames) {
        auto pipe = openAudioPipe(*folder / (std::string(name) + ".pcm"));
        if (!pipe) {
            // Clearing the vector closes the pipes already opened before their folder is removed.
            pipes.clear();
            removeRuntimeFolder(*folder);
            return Unexpected(CompatibleAudioError::system(CompatibleAudioError::Step::pipe, pipe.error()));
        }
        pipes.emplace_back(name, std::move(*pipe));
    }
    {
        std::lock_guard lock(lock_);
        // The run is published only if no stop or newer start moved the generation while the
        // folder and pipes were made.
        if (generation_ == token) {
            descriptors_ = std::move(pipes);
            runtime_ = *folder;
            active_ = true;
            return std::optional<std::filesystem::path>(*folder);
        }
    }
    pipes.clear();
    removeRuntimeFolder(*folder);
    return std::optional<std::filesystem::path>{};
}

bool CompatibleMedia::adoptHelper(std::unique_ptr<HelperProcess>& helper, const std::filesystem::path& folder,
                                  std::uint64_t token) {
    std::lock_guard lock(lock_);
    // Once this returns false, the caller still owns the helper and must end it.
    if (!active_ || generation_ != token) {
        return false;
    }
    helper_ = std::move(helper);
    // Every 20 ms the tick only queues poll onto queue_, so pipe reads and deliveries are
    // serialized with native deliveries.
    timer_ = std::make_unique<RepeatingTick>(clock_, kPollInterval, [this, token, folder] {
        queue_.async([this, token, folder] { poll(token, folder); });
    });
    // Started under the lock so a stop cannot drop it in between; the first tick only queues work.
    timer_->start();
    return true;
}

QCoro::Task<Expected<void, CaptureError>> CompatibleMedia::startLegacy(
    std::optional<std::string> microphoneID, std::string remoteApp, std::uint64_t token) {
    auto plan = planLegacy(microphoneID);
    if (!plan) {
        co_return Unexpected(CaptureError(plan.error()));
    }
    auto installed = installRun(token);
    if (!installed) {
        co_return Unexpected(CaptureError(installed.error()));
    }
    // No folder was installed, so there is nothing to clean up and the overtaking stop owns the
    // result.
    if (!*installed) {  // a stop came first
        co_return Expected<void, CaptureError>{};
    }
    const std::filesystem::path folder = **installed;
    auto launched = HelperProcess::launch(plan->helper, helperArguments(folder, remoteApp));
    if (!launched) {
        const CaptureError failure =
            CompatibleAudioError::system(CompatibleAudioError::Step::launch, launched.error());
        // A failed launch leaves an installed run with no helper, so failLegacy stops it and
        // removes the folder.
        auto failed = co_await failLegacy(failure, folder, token);
        co_return failed;
    }
    if (!adoptHelper(*launched, folder, token)) {
        // Overtaken while it launched: the stop that overtook it found no helper to end.
        co_await endHelper(folder, std::move(*launched));
        co_return Expected<void, CaptureError>{};
    }
    auto waited = co_await awaitMicrophone(folder, plan->microphoneName, token);
    co_return waited;
}

QCoro::Task<Expected<void, CaptureError>> CompatibleMedia::awaitMicrophone(std::filesystem::path folder,
                                                                           std::string name,
                                                                           std::uint64_t token) {
    // Only the local status file decides whether the start succeeded.
    const auto statusFile = folder / "local.status";
    // Limited by the number of waits, not by time.
    const auto lookAtStatus = [&](int attempt) -> QCoro::Task<std::optional<Expected<void, CaptureError>>> {
        // poll clears active_ without moving the generation when the helper exits. An unchanged
        // generation therefore means an exit, while a moved one means a stop.
        if (!runIsCurrent(token)) {
            bool exited = false;
            {
                std::lock_guard lock(lock_);
                exited = generation_ == token;  // still this start's run, so the poller saw the helper go
            }
            if (exited) {
                auto failed = co_await failLegacy(unavailable(kExited), folder, token);
                co_return failed;
            }
            co_return Expected<void, CaptureError>{};  // a stop ended the wait
        }
        // The wait is counted in attempts. Attempts beyond kStartWaits fail the start and stop the
        // run.
        if (attempt > kStartWaits) {
            auto failed = co_await failLegacy(unavailable(kStartTimeout), folder, token);
            co_return failed;
        }
        const auto status = readStatusFile(statusFile);
        // Any readable status that does not contain kConnected is treated as the helper's failure
        // message. A status that cannot be read yet means waiting another step.
        if (status && status->find(kConnected) != std::string::npos) {
            // nativeOnly is false, so this line is delivered only while the helper run is active.
            emitStatus(kModeLine + name, token, false);
            co_return Expected<void, CaptureError>{};
        }
        if (status) {
            auto failed =
                co_await failLegacy(unavailable(kHelperSays + shownStatusText(*status)), folder, token);
            co_return failed;
        }
        co_return std::nullopt;
    };
    // kNoDeadline leaves the attempt count in lookAtStatus as the only bound on the wait.
    auto polling = platform::pollUntil(clock_, platform::kNoDeadline, kWaitStep, lookAtStatus);
    auto started = co_await std::move(polling);
    co_return std::move(*started);
}

QCoro::Task<Expected<void, CaptureError>> CompatibleMedia::failLegacy(CaptureError error,
                                                                      std::filesystem::path folder,
                                                                      std::uint64_t token) {
    bool installed = false;
    {
        std::lock_guard lock(lock_);
        // Cleanup is needed only if this start's folder is still the installed run and no other
        // call has moved the generation.
        installed = runtime_ == folder && generation_ == token;
    }
    // Otherwise the stop that overtook this start has already cleaned up.
    if (installed) {
        co_await stopAudio();
    }
    co_return Unexpected(std::move(error));
}

CompatibleMedia::EndedRun CompatibleMedia::endCurrent() {
    std::lock_guard lock(lock_);
    // Moving the generation makes every queued delivery, every tick and every later step of an
    // earlier start see that it is no longer current.
    ++generation_;
    nativeActive_ = false;
    active_ = false;
    // The timer is reset under the lock, so no new tick is queued after this point. Ticks already
    // queued return at poll's generation check.
    timer_.reset();
    descriptors_.clear();
    remainder_.clear();
    // Clearing remainders and the last seen statuses means the next run does not inherit a half
    // sample or suppress its first status line.
    pendingStatus_.clear();
    return {std::exchange(runtime_, std::nullopt), std::move(helper_)};
}

QCoro::Task<> CompatibleMedia::stopAudio() {
    // The run is taken apart under the lock first, and the slow steps (the native stop and ending
    // the helper) happen afterwards without the lock.
    EndedRun ended = endCurrent();
    // Every tick and delivery already under way finishes first (at once when called on the queue itself).
    queue_.barrier();
    co_await native_->stopAudio();
    if (ended.runtime) {
        co_await endHelper(*ended.runtime, std::move(ended.helper));
    }
}

QCoro::Task<> CompatibleMedia::endHelper(std::filesystem::path folder,
                                         std::unique_ptr<HelperProcess> helper) {
    // The stop file is the request the helper gets first. The terminate signal and then the kill
    // follow only if it has not exited.
    writeStopFile(folder);
    if (helper) {
        for (int waits = 0; waits < kStopWaits && !helper->hasTerminated(); ++waits) {
            co_await clock_.sleep(kWaitStep);
        }
        if (!helper->hasTerminated()) {
            helper->terminate();
            // A helper that ignores the request would keep the microphone after the user stopped.
            for (int waits = 0; waits < kTerminateWaits && !helper->hasTerminated(); ++waits) {
                co_await clock_.sleep(kWaitStep);
            }
            helper->kill();
        }
    }
    // The folder is removed only after the helper has had its chance to read the stop file.
    removeRuntimeFolder(folder);
}

void CompatibleMedia::readPipe(const std::string& name, int descriptor,
                               std::vector<std::pair<QByteArray, std::string>>& chunks) {
    std::array<char, kReadSize> buffer;  // filled by read()
    // At most kReadsPerTick reads happen per pipe per tick, which bounds the time spent under
    // lock_ in poll.
    for (int reads = 0; reads < kReadsPerTick; ++reads) {
        const auto count = ::read(descriptor, buffer.data(), buffer.size());
        if (count < 1) {
            return;  // nothing more now, or unreadable: the next tick tries again
        }
        // The byte kept from the previous read goes first. For example, kept 1 plus a read of 3201
        // gives 3202 bytes, all delivered. A read of 3199 with nothing kept delivers 3198 and
        // keeps 1.
        std::string& kept = remainder_[name];
        QByteArray chunk = QByteArray::fromStdString(kept);
        kept.clear();
        chunk.append(buffer.data(), count);
        if (chunk.size() % 2 != 0) {
            kept.assign(1, chunk.back());
            chunk.chop(1);
        }
        if (!chunk.isEmpty()) {
            chunks.emplace_back(std::move(chunk), name);
        }
    }
}

// Reads and status checks happen under the lock, and delivery happens outside it. A stop between
// deliveries cuts the rest of the tick short.
void CompatibleMedia::poll(std::uint64_t token, const std::filesystem::path& folder) {
    std::vector<std::pair<QByteArray, std::string>> chunks;
    std::vector<std::string> lines;
    bool exited = false;
    PCMCallback onPCM;
    StatusCallback onStatus;
    {
        std::lock_guard lock(lock_);
        if (!active_ || generation_ != token) {
            return;
        }
        for (const auto& [name, pipe] : descriptors_) {
            readPipe(name, pipe.get(), chunks);
        }
        // A status line is produced only when a pipe's status differs from the last one seen for
        // that name, labelled by which pipe it came from.
        for (const std::string name : kPipeNames) {
            const auto status = readStatusFile(folder / (name + ".status"));
            const auto seen = pendingStatus_.find(name);
            if (!status || (seen != pendingStatus_.end() && seen->second == *status)) {
                continue;
            }
            pendingStatus_[name] = *status;
            lines.push_back(kStatusPrefix + std::string(name == "local" ? "本地：" : "对方：") +
                            shownStatusText(*status));
        }
        // The exit is sampled under the lock, after the reads, so audio the helper wrote before
        // exiting is still delivered in this tick.
        exited = helper_ && helper_->hasTerminated();
        onPCM = onPCM_;
        onStatus = onStatus_;
    }
    for (const auto& [chunk, name] : chunks) {
        if (!runIsCurrent(token)) {
            return;
        }
        if (onPCM) {
            onPCM(chunk, name);
        }
    }
    for (const auto& line : lines) {
        if (!runIsCurrent(token)) {
            return;
        }
        if (onStatus) {
            onStatus(line);
        }
    }
    if (!exited) {
        return;
    }
    {
        std::lock_guard lock(lock_);
        // This is checked again because a stop may have come while the chunks and lines were
        // delivered. Clearing active_ here means kExited is reported only once per run.
        if (!active_ || generation_ != token) {
            return;
        }
        active_ = false;  // the poller ticks on but does nothing until the stop
    }
    if (onStatus) {
        onStatus(kExited);
    }
}

// Video always goes straight to the native capture. There is no helper fallback for the camera.
QCoro::Task<Expected<void, CaptureError>> CompatibleMedia::startVideo(std::optional<std::string> cameraID) {
    auto started = co_await native_->startVideo(std::move(cameraID));
    co_return started;
}

QCoro::Task<> CompatibleMedia::stopVideo() {
    co_await native_->stopVideo();
}

}  // namespace vexilo::media
