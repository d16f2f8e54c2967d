/// \file
/// The one object that runs a live call translation: what the windows show, the provider events fed through
/// the core into the caption list and scene, the user's setting changes and where each piece of audio goes.
#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/session/ControllerCollaborators.h"
#include "app/session/NativeCaptureGate.h"
#include "app/session/NativeEventInbox.h"
#include "app/shell/captions/LocalCaptionHistory.h"

namespace vexilo::session {

/// Lives on the main thread for the application's lifetime. The transport's and the capture's threads reach
/// it only through the event inbox and the capture gate, each under its own lock, and by queued calls to the
/// main thread; those calls find nothing to do once the controller is gone.
class NativeAppController : public QObject {
    Q_OBJECT

  public:
    /// The status while a session runs and the other party's language has been recognised.
    static constexpr const char* kRemoteLanguageStatus = "同译中 · 已识别对方语言";

    explicit NativeAppController(ControllerCollaborators collaborators, QObject* parent = nullptr);
    ~NativeAppController() override;

    const nlohmann::json& settings() const { return settings_; }
    const std::string& status() const { return status_; }
    bool running() const { return running_; }
    bool videoRunning() const { return videoRunning_; }
    bool videoBusy() const { return videoBusy_; }
    const std::string& videoStatus() const { return videoStatus_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::vector<media::MediaDevice>& cameras() const { return cameras_; }
    const std::vector<media::MediaDevice>& microphones() const { return microphones_; }
    const std::optional<std::string>& detectedRemoteLanguage() const { return detectedRemoteLanguage_; }
    std::int64_t translatedTurns() const { return translatedTurns_; }
    const std::vector<shell::LocalCaptionTurn>& localCaptionTurns() const { return localCaptionTurns_; }
    bool localCaptionWindowEnabled() const { return localCaptionWindowEnabled_; }
    const std::string& cameraStatus() const { return cameraStatus_; }
    const std::string& activityStatus() const { return activityStatus_; }
    const std::string& microphoneStatus() const { return microphoneStatus_; }

    /// Settable by the account state (a session invalidation) and the windows (nothing clears the rows).
    void setError(std::optional<std::string> error);
    /// Stored in the application's preferences as a Bool.
    void setLocalCaptionWindowEnabled(bool enabled);

    /// Drains the event inbox: each event to the core and its reply applied, remote-language notices handled
    /// here.
    void flushEvents();
    /// Updates the published state, the inbox, the capture gate's scene and the speech routing from a core
    /// reply of any shape.
    void apply(const nlohmann::json& reply, bool retainingLocalHistory);
    /// Applies the core's snapshot; a failing core sets `error`.
    void refresh();
    /// Changes one setting in the whole record sent to the core; on success stops playback and reconnects
    /// as the key asks.
    void set(const std::string& key, nlohmann::json value);
    /// 16-bit mono PCM to the call output, the speech preview or nowhere, by the speech settings; callable
    /// from any thread.
    void routeAudio(const QByteArray& audio, int sampleRate, bool translated);

    /// Hooks, called on the main thread; one not set is skipped.
    std::function<void(const std::string& sessionID, const std::vector<shell::LocalCaptionTurn>& turns)>
        onFinalTurns;
    std::function<void(const QByteArray& audio, int sampleRate)> onCallAudio;
    std::function<void()> deactivateOutputs;
    std::function<void(const std::string& sceneJSON)> onCaptionScene;

  signals:
    void settingsChanged();
    void statusChanged();
    void runningChanged();
    void videoRunningChanged();
    void videoBusyChanged();
    void videoStatusChanged();
    void busyChanged();
    void errorChanged();
    void camerasChanged();
    void microphonesChanged();
    void detectedRemoteLanguageChanged();
    void translatedTurnsChanged();
    void localCaptionTurnsChanged();
    void localCaptionWindowEnabledChanged();
    void cameraStatusChanged();
    void activityStatusChanged();
    void microphoneStatusChanged();

  private:
    friend class NativeAppControllerTestAccess;

    /// How the other threads' callbacks name the controller: it expires when the controller goes, and is only
    /// locked on the main thread, where the controller is destroyed.
    using WeakHandle = std::weak_ptr<NativeAppController* const>;

    /// Assigns and signals when the value changed.
    template <class T>
    void publish(T& field, T value, void (NativeAppController::*changed)()) {
        if (field != value) {
            field = std::move(value);
            emit(this->*changed)();
        }
    }

    void setStatus(std::string status) { publish(status_, std::move(status), &NativeAppController::statusChanged); }
    void setRunning(bool running) { publish(running_, running, &NativeAppController::runningChanged); }

    void installTransportCallbacks();
    void installMediaCallbacks();
    /// A status text from another thread: shown while a session runs, dropped otherwise.
    std::function<void(const std::string&)> statusCallback() const;
    void process(const NativeEventInbox::Event& event);
    void applyScene(const nlohmann::json& reply);
    /// The any-thread half of routing: the gate's check and the hop to the main thread.
    static void offerAudio(const WeakHandle& controller, const std::shared_ptr<NativeCaptureGate>& gate,
                           const QByteArray& audio, int sampleRate, bool translated);
    void deliverAudio(const QByteArray& audio, int sampleRate, bool translated, std::uint64_t generation);
    void scheduleReconnect();
    /// Rebuilds the provider connections with the current settings.
    void reconnect();

    nlohmann::json settings_ = nlohmann::json::object();
    std::string status_ = "就绪";
    bool running_ = false;
    bool videoRunning_ = false;
    bool videoBusy_ = false;
    std::string videoStatus_ = "视频输出未启动";
    bool busy_ = false;
    std::optional<std::string> error_;
    std::vector<media::MediaDevice> cameras_;
    std::vector<media::MediaDevice> microphones_;
    std::optional<std::string> detectedRemoteLanguage_;
    std::int64_t translatedTurns_ = 0;
    shell::LocalCaptionHistory localCaptionHistory_;
    std::vector<shell::LocalCaptionTurn> localCaptionTurns_;
    bool localCaptionWindowEnabled_ = true;
    std::string cameraStatus_ = "OBS 输出待启动 · 使用已安装的签名摄像头";
    std::string activityStatus_ = "通话切换可使用“新对话 · 清屏”。";
    std::string microphoneStatus_ = "正在检测通话音频设备…";

    std::shared_ptr<NativeAppController* const> handle_ = std::make_shared<NativeAppController* const>(this);
    ControllerCollaborators collaborators_;
    std::shared_ptr<NativeEventInbox> inbox_ = std::make_shared<NativeEventInbox>();
    std::shared_ptr<NativeCaptureGate> gate_;
    std::string speechMode_ = "original";
    std::string speechDestination_ = "preview";
    std::uint64_t epoch_ = 0;
    std::size_t reconnectsRun_ = 0;  // what the reconnect does so far: count itself
};

}  // namespace vexilo::session
