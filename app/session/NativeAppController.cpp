/*
 * Builds the session controller from its collaborators and routes the callbacks of the transport
 * and media capture to the main thread. Each callback holds only a weak handle and checks it again
 * on the main thread, so one that runs after the controller is gone does nothing. Provider events
 * are stamped and queued in the shared inbox at once, then flushed on the main thread. Statuses
 * apply only while running. Local microphone audio goes to the transport and is also offered to
 * the capture gate, as provider audio is.
 */
#include "app/session/NativeAppController.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>

#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::session {

namespace {

constexpr std::string_view kLocalCaptionWindowKey = "showLocalCaptionWindow";

platform::PreferencesStore appPreferences() {
    return platform::PreferencesStore::named(platform::kAppPreferencesDomain);
}

/// Runs `work` on the main thread later; a controller it names is checked there, not here.
template <class Work>
void onMainThread(Work&& work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Work>(work), Qt::QueuedConnection);
}

}  // namespace

// gate_ reads collaborators_.compositor, so it depends on collaborators_ being already initialised
// with defaults. The caption preference is true when it was never stored.
NativeAppController::NativeAppController(ControllerCollaborators collaborators, QObject* parent)
    : QObject(parent),
      localCaptionWindowEnabled_(appPreferences().boolean(kLocalCaptionWindowKey).value_or(true)),
      collaborators_(std::move(collaborators).withDefaults()),
      gate_(std::make_shared<NativeCaptureGate>(collaborators_.compositor)) {
    // Devices are listed once here, and only when listing was asked for.
    if (collaborators_.enumerateDevices) {
        cameras_ = collaborators_.cameras();
        microphones_ = collaborators_.microphones();
    }
    refresh();
    installTransportCallbacks();
    installMediaCallbacks();
}

NativeAppController::~NativeAppController() {
    cancelActivityMonitor();
}

void NativeAppController::setError(std::optional<std::string> error) {
    publish(error_, std::move(error), &NativeAppController::errorChanged);
}

void NativeAppController::setLocalCaptionWindowEnabled(bool enabled) {
    publish(localCaptionWindowEnabled_, enabled, &NativeAppController::localCaptionWindowEnabledChanged);
    // A preference that cannot be written only loses the choice at the next launch.
    (void)appPreferences().set(kLocalCaptionWindowKey, enabled);
}

void NativeAppController::installTransportCallbacks() {
    TranslationTransport& transport = *collaborators_.transport;
    const WeakHandle self = handle_;
    const platform::Clock* clock = collaborators_.clock;
    transport.onEvent = [self, clock, inbox = inbox_](const std::string& speaker,
                                                      const nlohmann::json& event) {
        // The stamp is taken on the delivering thread before the hop to the main thread, so
        // queueing delay does not shift it.
        const auto arrival =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch());
        // Events are appended straight away. Each queued flush empties whatever the inbox holds by
        // then, so several events may go out in one flush.
        inbox->append(speaker, event, arrival.count());
        onMainThread([self] {
            if (const auto controller = self.lock()) {
                (*controller)->flushEvents();
            }
        });
    };
    transport.onStatus = statusCallback();
    transport.onAudio = [self, gate = gate_](const QByteArray& audio, int rate) {
        offerAudio(self, gate, audio, rate, true);
    };
}

std::function<void(const std::string&)> NativeAppController::statusCallback() const {
    return [self = WeakHandle(handle_)](const std::string& status) {
        onMainThread([self, status] {
            // A status that arrives after the controller stopped running is dropped.
            if (const auto controller = self.lock(); controller && (*controller)->running_) {
                (*controller)->setStatus(status);
            }
        });
    };
}

void NativeAppController::installMediaCallbacks() {
    media::NativeMediaCapturing& media = *collaborators_.media;
    const WeakHandle self = handle_;
    media.setOnStatus(statusCallback());
    media.setOnPCM([self, gate = gate_, transport = collaborators_.transport](const QByteArray& audio,
                                                                              const std::string& speaker) {
        // Audio from a generation the gate no longer accepts never reaches the transport.
        if (!gate->acceptedGeneration()) {
            return;
        }
        transport->sendPCM(audio, speaker);
        // Only the local speaker's capture is offered, at 16,000 Hz with false. Provider audio
        // passes its own rate with true.
        if (speaker == "local") {
            offerAudio(self, gate, audio, 16000, false);
        }
    });
    // Frames go to the gate on whichever thread delivers them.
    media.setOnFrame([gate = gate_](const media::PixelBuffer& frame) { gate->passFrame(frame); });
}

}  // namespace vexilo::session
