// Setting changes and where each piece of audio goes.
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <array>
#include <string_view>

#include "app/session/NativeAppController.h"

namespace vexilo::session {

namespace {

// Changing any of these keys in set() stops speech playback and deactivates the outputs;
// "voice_mode" is in both lists, so changing it also queues a reconnect while running.
constexpr std::array<std::string_view, 3> kPlaybackKeys = {"voice_mode", "voice_destination", "voice_style"};
// Changing any of these keys while running queues a reconnect.
constexpr std::array<std::string_view, 3> kReconnectKeys = {"remote_language", "voice_mode", "voice_style"};

// A linear search that compares each string_view entry with the std::string key.
template <std::size_t Size>
bool isAmong(const std::array<std::string_view, Size>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// Sends the whole settings object with one key replaced, not just the change. For example,
// settings_ {"voice_mode":"a"} and set("voice_style", x) send {"voice_mode":"a","voice_style":x}.
// A non-object settings_ starts from {}. If the command fails, only the error is set: nothing is
// applied, stopped or reconnected.
void NativeAppController::set(const std::string& key, nlohmann::json value) {
    nlohmann::json changed = settings_.is_object() ? settings_ : nlohmann::json::object();
    changed[key] = std::move(value);
    const auto reply = collaborators_.command({{"op", "settings"}, {"value", std::move(changed)}});
    if (!reply) {
        setError(reply.error().description());
        return;
    }
    // The reply is applied before the playback and reconnect steps below run.
    apply(*reply, false);
    // A new remote language clears the detected one by publishing an empty optional.
    if (key == "remote_language") {
        publish(detectedRemoteLanguage_, std::optional<std::string>(),
                &NativeAppController::detectedRemoteLanguageChanged);
    }
    if (isAmong(kPlaybackKeys, key)) {
        collaborators_.speech->stop();
        if (deactivateOutputs) {
            deactivateOutputs();
        }
    }
    if (running_ && isAmong(kReconnectKeys, key)) {
        scheduleReconnect();
    }
}

// Queued on this object's event loop, so the reconnect starts only after set() has returned; the
// task it returns lives only inside the lambda.
void NativeAppController::scheduleReconnect() {
    QMetaObject::invokeMethod(
        this, [this] { auto reconnecting = reconnect(); }, Qt::QueuedConnection);
}

void NativeAppController::routeAudio(const QByteArray& audio, int sampleRate, bool translated) {
    offerAudio(handle_, gate_, audio, sampleRate, translated);
}

// Takes the weak handle and gate instead of this, so it never touches the controller directly.
// Audio is dropped at once while the gate does not accept. Otherwise it is posted to the
// application object's thread, and it is dropped there if the controller is gone by then.
void NativeAppController::offerAudio(const WeakHandle& controller,
                                     const std::shared_ptr<NativeCaptureGate>& gate, const QByteArray& audio,
                                     int sampleRate, bool translated) {
    const std::optional<std::uint64_t> generation = gate->acceptedGeneration();
    if (!generation) {
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [controller, audio, sampleRate, translated, generation = *generation] {
            if (const auto self = controller.lock()) {
                (*self)->deliverAudio(audio, sampleRate, translated, generation);
            }
        },
        Qt::QueuedConnection);
}

// Runs on the main thread and checks the generation again, so audio queued before any setAccepted
// call is dropped. With destination "call", audio of the current mode goes to onCallAudio.
// Elsewhere only translated audio plays. For example, mode "original" with destination "speaker"
// drops untranslated audio after both checks pass.
void NativeAppController::deliverAudio(const QByteArray& audio, int sampleRate, bool translated,
                                       std::uint64_t generation) {
    if (!running_ || !gate_->stillAccepts(generation)) {
        return;
    }
    if (translated != (speechMode_ == "translated")) {
        return;
    }
    if (speechDestination_ == "call") {
        if (onCallAudio) {
            onCallAudio(audio, sampleRate);
        }
    } else if (translated) {
        collaborators_.speech->append(audio, sampleRate);
    }
}

}  // namespace vexilo::session
