/// \file
/// The one object that runs a live call translation: what the windows show, the provider events fed through
/// the core into the caption list and scene, the user's setting changes and where each piece of audio goes.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/session/CallActivityDebouncer.h"
#include "app/session/ControllerCollaborators.h"
#include "app/session/NativeCaptureGate.h"
#include "app/session/NativeEventInbox.h"
#include "app/session/captions/LocalCaptionHistory.h"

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
    const std::vector<session::LocalCaptionTurn>& localCaptionTurns() const {
        return localCaptionHistory_.turns();
    }
    /// What the last change of `localCaptionTurns` did, for views that follow the list row by row.
    const session::LocalCaptionChanges& localCaptionChanges() const { return localCaptionHistory_.changes(); }
    bool localCaptionWindowEnabled() const { return localCaptionWindowEnabled_; }
    const std::string& cameraStatus() const { return cameraStatus_; }
    const std::string& activityStatus() const { return activityStatus_; }
    const std::string& microphoneStatus() const { return microphoneStatus_; }

    /// Settable by the account state (a session invalidation) and the windows (nothing clears the rows).
    void setError(std::optional<std::string> error);
    /// Stored in the application's preferences as a Bool.
    void setLocalCaptionWindowEnabled(bool enabled);
    /// Set by the outputs' status reports.
    void setCameraStatus(std::string text) {
        publish(cameraStatus_, std::move(text), &NativeAppController::cameraStatusChanged);
    }
    void setMicrophoneStatus(std::string text) {
        publish(microphoneStatus_, std::move(text), &NativeAppController::microphoneStatusChanged);
    }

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

    /// Begins a call translation: credentials, video, core, provider, capture, in that order. Every outcome,
    /// failures included, ends in the published state.
    QCoro::Task<> start();
    /// Ends the session and the video output; does nothing while another stop runs or when nothing runs.
    QCoro::Task<> stop();
    /// Stops everything before the application quits or installs an update.
    QCoro::Task<> shutdown();

    /// Starts the external video output (and, when it does not capture the camera itself, our camera); a
    /// failure is only reported in `videoStatus`.
    QCoro::Task<> startVideo();
    QCoro::Task<> stopVideo();
    /// Receives the composited camera frames; kept by the capture gate, under its lock. Nothing sets it in
    /// the application, so composited frames are dropped.
    void setOnCompositedFrame(NativeCaptureGate::FrameSink sink);
    NativeCaptureGate::FrameSink onCompositedFrame() const;

    /// Begins a new conversation: the captions clear, the core moves to a new epoch and, during a session,
    /// the provider is reconnected so nothing of the previous call leaks into the next.
    QCoro::Task<> clearConversation();
    /// Starts clearConversation() and returns at once.
    void clear();
    /// Asks the user for a file and writes the conversation's text export there.
    void exportRecord();
    /// Writes the text export of the current core session, every epoch, to `path`.
    Expected<void, SessionError> exportRecord(const std::filesystem::path& path);
    /// Forgets the captions shown after the signed-in account changed.
    void resetAccountHistory();
    /// Reads the camera and microphone lists again.
    void refreshDevices();

    /// True when the external video output captures the camera itself, so our camera is not started.
    bool videoCaptureByOutput = false;

    /// Hooks, called on the main thread; one not set is skipped.
    std::function<void(const std::string& sessionID, const std::vector<session::LocalCaptionTurn>& turns)>
        onFinalTurns;
    std::function<void(const QByteArray& audio, int sampleRate)> onCallAudio;
    std::function<void()> deactivateOutputs;
    /// For an output through our own camera device; the application's video goes through the external
    /// output, so it sets neither.
    std::function<void()> activateCamera;
    std::function<void()> deactivateCamera;
    std::function<void(const std::string& sceneJSON)> onCaptionScene;
    /// Starts the external video output; fails with a description.
    std::function<QCoro::Task<Expected<void, std::string>>()> prepareVideoOutput;
    std::function<QCoro::Task<>()> deactivateVideoOutput;
    /// Ends the account's realtime session.
    std::function<QCoro::Task<>()> endAccountSession;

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

    void setStatus(std::string status) {
        publish(status_, std::move(status), &NativeAppController::statusChanged);
    }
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
    /// Rebuilds the provider connections with the current settings, keeping the core session, the capture
    /// and the video.
    QCoro::Task<> reconnect();

    /// Sends {"op": op} to the core.
    Expected<nlohmann::json, SessionError> sendCore(std::string_view op);
    void setBusy(bool busy) { publish(busy_, busy, &NativeAppController::busyChanged); }
    /// Ends a start, reconnect or clear; a reconnect refused meanwhile runs now, once.
    void settle();
    void forgetRemoteLanguage();
    /// The running status: waiting for the other party's language, else `otherwise`.
    std::string runningStatus(std::string otherwise) const;
    /// Whether a start began after the counter read `generation`; that start owns the transport and capture.
    bool startedSince(std::uint64_t generation) const { return latestStart_ > generation; }
    /// A start overtaken by a stop: ends the account session it may have opened.
    QCoro::Task<> abandonStart(std::uint64_t token);
    /// Whether a stop ran since a reconnect or clear read the counter as `began`.
    bool overtaken(std::uint64_t began) const;
    /// Closes the gate and stops the provider connections; false when a stop overtook it.
    QCoro::Task<bool> stopTransportForRestart(std::uint64_t began);
    /// Fresh credentials, the provider connections started again and the gate opened; false when it failed
    /// (then the session is stopped) or a stop overtook it (then nothing is left started).
    QCoro::Task<bool> startTransportAgain(std::uint64_t began);
    /// Sends {"op": op} and applies the reply; a failure ends the session (false).
    QCoro::Task<bool> applyOrStop(std::string_view op);
    /// Ends the session after a failed step, keeping its description in `error`.
    QCoro::Task<> stopAfterFailure(std::string description);

    void setVideoStatus(std::string text) {
        publish(videoStatus_, std::move(text), &NativeAppController::videoStatusChanged);
    }
    QCoro::Task<> failVideoStart(std::uint64_t token, std::string description);
    /// The video start is over; a session start that found it under way and showed its starting text as
    /// the error gets `outcome` in its place.
    void endVideoStart(std::optional<std::string> outcome);

    /// (Re)starts the loop that polls the call application's microphone use.
    void startActivityMonitor();
    void cancelActivityMonitor();
    QCoro::Task<> observeCallActivity(std::optional<bool> reading, double now);
    static QCoro::Task<> runActivityLoop(WeakHandle controller, std::shared_ptr<platform::StopFlag> cancelled,
                                         platform::Clock* clock);
    void setActivityStatus(std::string text) {
        publish(activityStatus_, std::move(text), &NativeAppController::activityStatusChanged);
    }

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
    session::LocalCaptionHistory localCaptionHistory_;  // holds the published localCaptionTurns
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

    std::uint64_t generation_ = 0;   // moved by every start and stop
    std::uint64_t latestStart_ = 0;  // the generation the latest start produced
    bool stopping_ = false;
    /// A voice or language setting changed while a start, reconnect or clear held `busy_`.
    bool reconnectPending_ = false;
    std::string captureApp_ = "none";
    std::uint64_t videoGeneration_ = 0;
    std::shared_ptr<platform::StopFlag> activityTask_;  // the running loop's cancellation
    CallActivityDebouncer activityDebouncer_;
};

}  // namespace vexilo::session
