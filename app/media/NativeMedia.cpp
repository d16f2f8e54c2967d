/// \file
/// Audio capture (the microphone and the call application) and the device lists; the camera half is in
/// NativeMediaVideo.cpp.
#include "app/media/NativeMedia.h"

#include <QCoroFuture>
#include <QString>
#include <algorithm>

#include "app/media/PhysicalMicrophone.h"
#include "platform/audio/AudioConverter.h"
#include "platform/video/VideoCaptureNodes.h"
#include "vexilo/platform/RunningProcesses.h"

namespace vexilo::media {

using platform::audio::AudioBuffer;
using platform::audio::AudioConverter;
using platform::audio::RecordError;

namespace {

// The speaker tag passed with every PCM block: microphone audio is tagged "local" and the call
// application's audio "remote".
constexpr const char* kLocalSpeaker = "local";
constexpr const char* kRemoteSpeaker = "remote";
// Each of these prefixes gets the server's or the capture's own error message appended to form a
// status text.
constexpr const char* kRemoteNotConnected = "对方音频未连接：";
constexpr const char* kRemoteInterrupted = "对方音频中断：";
constexpr const char* kApplicationNotFound = "未找到通话应用，对方音频尚未连接。打开应用后请重新开始同译。";

// A denial becomes the microphone permission error, and a refusal carries the error's code into
// the switch-failed text. A lost server returns the server error unchanged.
CaptureError recordFailure(const RecordError& failure) {
    switch (failure.reason) {
        case RecordError::Reason::accessDenied:
            return NativeMediaError::denied(NativeMediaError::kMicrophone);
        case RecordError::Reason::refused:
            return NativeMediaError::microphoneSwitchFailed(failure.error.code);
        case RecordError::Reason::serverLost:
            break;
    }
    return failure.error;
}

}  // namespace

NativeMedia::NativeMedia(platform::audio::AudioServer& server, platform::MediaPermissions& permissions,
                         CameraSource& cameraSource, std::filesystem::path procFolder)
    : server_(server),
      permissions_(permissions),
      cameraSource_(cameraSource),
      procFolder_(std::move(procFolder)) {}

// Audio ends first, so later deliveries drop. The remote capture is then stopped, video ends, and
// releaseCamera waits on the camera queue. microphone_ is not reset here; it ends with the
// members, before stateLock_ and the callbacks it uses.
NativeMedia::~NativeMedia() {
    end(audio_);
    std::shared_ptr<RemoteAudioCapture> remote;
    {
        std::lock_guard lock(stateLock_);
        // The capture is moved out under the lock and stopped outside it. stop() waits for a
        // delivery in progress, and that delivery takes stateLock_ in deliverRemote.
        remote = std::move(remote_);
    }
    if (remote) {
        remote->stop();
    }
    end(video_);
    releaseCamera();
}

// Each setter replaces its callback under the lock. Deliveries copy the callback under the lock
// and call the copy outside it, so a new callback applies from the next delivery.
void NativeMedia::setOnPCM(PCMCallback callback) {
    std::lock_guard lock(stateLock_);
    onPCM_ = std::move(callback);
}

void NativeMedia::setOnFrame(FrameCallback callback) {
    std::lock_guard lock(stateLock_);
    onFrame_ = std::move(callback);
}

void NativeMedia::setOnStatus(StatusCallback callback) {
    std::lock_guard lock(stateLock_);
    onStatus_ = std::move(callback);
}

QCoro::Task<Expected<void, CaptureError>> NativeMedia::startAudio(std::optional<std::string> microphoneID,
                                                                  std::string remoteApp) {
    // Any earlier capture is stopped first, which moves the counter so its late deliveries drop
    // before this start takes its token.
    co_await stopAudio();
    const auto permitted = co_await permittedStart(platform::MediaKind::audio, audio_);
    if (!permitted) {
        co_return Unexpected(permitted.error());
    }
    if (!*permitted) {  // a stop came while the user was asked
        co_return Expected<void, CaptureError>{};
    }
    // The double dereference unwraps the Expected and then the optional, giving this start's
    // token.
    auto started = co_await startMicrophone(std::move(microphoneID), **permitted);
    if (!started) {
        // A failed microphone start also ends the generation, so the capture is idle again before
        // the failure is returned.
        co_await stopAudio();
        co_return started;
    }
    // The remote capture runs only after the microphone started and while the token is still
    // current. Its own problems become status texts, so startAudio succeeds regardless.
    if (remoteApp != "none" && audioIsCurrent(**permitted)) {
        co_await startRemote(std::move(remoteApp), **permitted);
    }
    co_return Expected<void, CaptureError>{};
}

QCoro::Task<Expected<std::optional<std::uint64_t>, CaptureError>> NativeMedia::permittedStart(
    platform::MediaKind kind, Generation& generation) {
    std::uint64_t token = 0;
    {
        std::lock_guard lock(stateLock_);
        generation.active = true;
        // The token is taken before the permission wait. For example, counter 4 gives token 5; if
        // a stop comes during the wait, it raises the counter to 6 and the check below yields no
        // token.
        token = ++generation.counter;
    }
    const bool granted = co_await permissions_.request(kind);
    std::lock_guard lock(stateLock_);
    if (!granted) {
        generation.active = false;
        // A refusal also moves the counter, so no token taken earlier for this capture stays
        // current.
        ++generation.counter;
        co_return Unexpected(NativeMediaError::denied(
            kind == platform::MediaKind::audio ? NativeMediaError::kMicrophone : NativeMediaError::kCamera));
    }
    if (!generation.active || generation.counter != token) {
        co_return std::optional<std::uint64_t>{};
    }
    co_return std::optional<std::uint64_t>{token};
}

QCoro::Task<Expected<void, CaptureError>> NativeMedia::startMicrophone(std::optional<std::string> id,
                                                                       std::uint64_t token) {
    const auto list = PhysicalMicrophone::discover(server_);
    std::optional<PhysicalMicrophone> chosen;
    // An empty id counts as no choice and falls to the preferred microphone.
    if (id && !id->empty()) {
        // A requested microphone that is gone is never replaced by another one.
        const auto found =
            std::find_if(list.begin(), list.end(), [&](auto& entry) { return entry.id == *id; });
        if (found != list.end()) {
            chosen = *found;
        }
    } else {
        chosen = PhysicalMicrophone::preferred(list, server_);
    }
    if (!chosen) {
        co_return Unexpected(NativeMediaError::noPhysicalMicrophone());
    }
    // The converter is built before the stream starts, once per capture, from the device's own format.
    std::shared_ptr<AudioConverter> converter =
        AudioConverter::make(chosen->format, platform::audio::kSpeechFormat);
    if (!converter) {
        co_return Unexpected(NativeMediaError::microphoneFormatUnavailable());
    }
    // There is one block buffer per capture, shared with the handler for the stream's life, so
    // leftover samples never carry into a new capture.
    auto blocks = std::make_shared<PCM16Blocks>();
    // A named handler, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
    platform::audio::AudioServer::BufferHandler tap = [this, converter, blocks,
                                                       token](const AudioBuffer& buffer) {
        deliverMicrophone(buffer, *converter, *blocks, token);
    };
    auto stream = co_await server_.record(chosen->id, chosen->format, std::move(tap));
    if (!stream) {
        // Returns without a stored stream; startAudio then runs stopAudio, which ends the
        // generation.
        co_return Unexpected(recordFailure(stream.error()));
    }
    if (!audioIsCurrent(token)) {
        // A stop came while the server set the stream up: it ends here unused.
        co_return Expected<void, CaptureError>{};
    }
    microphone_ = std::move(*stream);
    co_return Expected<void, CaptureError>{};
}

void NativeMedia::deliverMicrophone(const AudioBuffer& buffer, AudioConverter& converter, PCM16Blocks& blocks,
                                    std::uint64_t token) {
    PCMCallback onPCM;
    {
        std::lock_guard lock(stateLock_);
        // A buffer of a stopped or replaced capture is dropped before conversion, so its partial
        // block is never completed.
        if (!audio_.active || audio_.counter != token) {
            return;
        }
        onPCM = onPCM_;
    }
    // What waits for a whole block when the capture stops goes with it, as the stop silences audio in flight.
    for (const QByteArray& block : blocks.add(converter.convert(buffer))) {
        if (onPCM) {
            onPCM(block, kLocalSpeaker);
        }
    }
}

bool NativeMedia::audioIsCurrent(std::uint64_t token) {
    std::lock_guard lock(stateLock_);
    return audio_.active && audio_.counter == token;
}

// For example, counter 5 (active) becomes 6 (inactive), and every check against token 5 fails from
// then on.
void NativeMedia::end(Generation& generation) {
    std::lock_guard lock(stateLock_);
    generation.active = false;
    ++generation.counter;
}

QCoro::Task<> NativeMedia::stopAudio() {
    // The counter moves before the stream is reset, so a buffer delivered during the reset is
    // already dropped.
    end(audio_);
    // Ending the stream waits for a delivery in progress, so no audio of this capture follows.
    microphone_.reset();
    std::shared_ptr<RemoteAudioCapture> remote;
    {
        std::lock_guard lock(stateLock_);
        remote = std::move(remote_);
    }
    if (remote) {
        // Under the server's lock: its streams and resamplers go, and a delivery in progress finishes first.
        remote->stop();
    }
    co_return;
}

QCoro::Task<> NativeMedia::startRemote(std::string app, std::uint64_t token) {
    // Any value other than "whatsapp" selects WeChat; "none" never reaches here because startAudio
    // filters it.
    const auto application = platform::OtherApplication::forBundle(
        app == "whatsapp" ? platform::kWhatsAppBundle : platform::kWeChatBundle);
    // What can be captured: the applications connected to the server and their playback streams.
    const auto clients = server_.clients();
    // If either listing fails, the remote start ends with a status text while the microphone keeps
    // running.
    if (!clients) {
        sendStatus(kRemoteNotConnected + clients.error().message);
        co_return;
    }
    const auto sinkInputs = server_.sinkInputs();
    if (!sinkInputs) {
        sendStatus(kRemoteNotConnected + sinkInputs.error().message);
        co_return;
    }
    // Checked before the not-found status and before any capture is made, so a start overtaken by
    // a stop reports nothing and creates nothing.
    if (!audioIsCurrent(token)) {
        co_return;
    }
    if (!isRunning(application, *clients, *sinkInputs)) {
        // No retry: the user opens the application and starts again.
        sendStatus(kApplicationNotFound);
        co_return;
    }
    auto capture = std::make_shared<RemoteAudioCapture>(
        server_, application,
        RemoteAudioCapture::Handlers{
            [this, token](RemoteAudioCapture& from, const QByteArray& audio) {
                deliverRemote(from, audio, token);
            },
            [this](RemoteAudioCapture& from, const platform::audio::AudioServerError& error) {
                interruptRemote(from, error);
            }});
    {
        std::lock_guard lock(stateLock_);
        // Published before start() so that audio arriving during the start passes the remote_
        // identity check in deliverRemote.
        remote_ = capture;
    }
    // A named future, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
    QFuture<RemoteAudioCapture::StartOutcome> started = capture->start();
    const RemoteAudioCapture::StartOutcome failure = co_await started;
    if (failure) {
        // The failed capture stays in remote_ until the next stop.
        sendStatus(kRemoteNotConnected + failure->message);
        co_return;
    }
    // While still current, the capture stays in remote_ and runs until the next stop.
    if (audioIsCurrent(token)) {
        co_return;
    }
    // A stop came during the start: what started ends here.
    capture->stop();
    std::lock_guard lock(stateLock_);
    // remote_ is cleared only if it still holds this capture; a stop may already have moved it
    // out, and a later start may have stored another one.
    if (remote_ == capture) {
        remote_.reset();
    }
}

bool NativeMedia::isRunning(const platform::OtherApplication& application,
                            const std::vector<platform::audio::AudioClient>& clients,
                            const std::vector<platform::audio::SinkInput>& sinkInputs) const {
    const auto matches = [&](auto& entry) { return application.matches(entry.application); };
    // The server's clients and playback streams are checked first; the process list under
    // procFolder_ is read only when neither matches.
    if (std::any_of(clients.begin(), clients.end(), matches) ||
        std::any_of(sinkInputs.begin(), sinkInputs.end(), matches)) {
        return true;
    }
    const auto processes = platform::runningProcesses(procFolder_);
    return std::any_of(processes.begin(), processes.end(),
                       [&](auto& process) { return application.runsAs(process.executableName); });
}

void NativeMedia::deliverRemote(const RemoteAudioCapture& from, const QByteArray& audio,
                                std::uint64_t token) {
    PCMCallback onPCM;
    {
        std::lock_guard lock(stateLock_);
        // All three must hold: the audio comes from the capture now in remote_, audio is wanted,
        // and the token is that of the start that made the capture.
        if (remote_.get() != &from || !audio_.active || audio_.counter != token) {
            return;
        }
        onPCM = onPCM_;
    }
    if (onPCM) {
        onPCM(audio, kRemoteSpeaker);
    }
}

void NativeMedia::interruptRemote(const RemoteAudioCapture& from,
                                  const platform::audio::AudioServerError& error) {
    {
        std::lock_guard lock(stateLock_);
        // An interruption from a capture no longer in remote_, such as one a stop already moved
        // out, sends no status.
        if (remote_.get() != &from) {
            return;
        }
    }
    sendStatus(kRemoteInterrupted + error.message);
}

void NativeMedia::sendStatus(const std::string& text) {
    StatusCallback onStatus;
    {
        std::lock_guard lock(stateLock_);
        // The callback is copied under the lock and called outside it, keeping stateLock_ free
        // during callbacks.
        onStatus = onStatus_;
    }
    if (onStatus) {
        onStatus(text);
    }
}

std::vector<MediaDevice> NativeMedia::microphones(platform::audio::AudioServer& server) {
    std::vector<MediaDevice> devices;
    // Keeps discover's order and moves each microphone's id and name into the list.
    for (auto& microphone : PhysicalMicrophone::discover(server)) {
        devices.push_back({std::move(microphone.id), std::move(microphone.name)});
    }
    return devices;
}

bool NativeMedia::isListedCamera(std::string_view name) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // A case-insensitive substring match on the UTF-8 name; for example, "obs virtual camera" is
    // left out.
    return !text.contains(QStringLiteral("Vexilo"), Qt::CaseInsensitive) &&
           !text.contains(QStringLiteral("OBS Virtual"), Qt::CaseInsensitive);
}

std::vector<MediaDevice> NativeMedia::cameras(const std::filesystem::path& deviceFolder) {
    std::vector<MediaDevice> devices;
    for (auto& node : platform::video::videoCaptureNodes(deviceFolder)) {
        if (isListedCamera(node.card)) {
            // The node path becomes the stored id and the card name the display name, in
            // videoCaptureNodes' order.
            devices.push_back({std::move(node.path), std::move(node.card)});
        }
    }
    return devices;
}

}  // namespace vexilo::media
