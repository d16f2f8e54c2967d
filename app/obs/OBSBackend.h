/// \file
/// The OBS controller: puts the call's captions onto its video by driving OBS Studio over obs-websocket 5.
/// It finds or launches OBS, builds its own scene collection with the camera and a caption text source,
/// starts OBS's virtual camera, keeps the captions current and puts OBS back as it found it. Main thread
/// only; the session's output holder owns the one instance for the application's lifetime.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/obs/OBSCaptionFeed.h"
#include "app/obs/OBSError.h"
#include "app/obs/OBSProcesses.h"
#include "app/obs/OBSSession.h"
#include "app/obs/OBSWebSocketSettings.h"
#include "vexilo/platform/Clock.h"

namespace vexilo::obs {

class OBSBackend final : public QObject {
  public:
    using Failure = OBSFailure;

    /// What the controller works with; the defaults are this machine's.
    struct Services {
        platform::Clock* clock = nullptr;
        OBSProcesses* processes = nullptr;
        /// OBS's configuration folder.
        std::filesystem::path obsConfig;
        /// Where loaded kernel modules show (/sys/module).
        std::filesystem::path modules = "/sys/module";
        /// How long OBS may take to accept the WebSocket connection: this many tries, half a second apart,
        /// within the deadline.
        int connectionAttempts = 30;
        std::chrono::milliseconds connectionDeadline = std::chrono::seconds(20);
    };

    /// The system clock, this machine's OBS and configuration.
    OBSBackend();
    explicit OBSBackend(Services services);
    ~OBSBackend() override;

    /// Receives progress and failure texts; the only field the owner sets.
    std::function<void(const std::string&)> onStatus;

    /// The names by which the controller knows its own collection, scene and inputs in OBS.
    static constexpr std::string_view collection = "Vexilo Native";
    static constexpr std::string_view scene = "Vexilo Output";
    static constexpr std::string_view source = "Vexilo Native Captions";
    static constexpr std::string_view cameraSource = "Vexilo Physical Camera";

    /// Makes OBS ready as the call's camera with `cameraID` (absent or empty: the first physical camera).
    /// On failure what was changed is put back and the error is returned.
    QCoro::Task<Expected<void, OBSError>> prepare(std::optional<std::string> cameraID);
    /// Takes the newest caption scene (JSON); sent at most every 200 ms, identical scenes dropped.
    void updateCaption(std::string sceneJSON);
    /// Ends the video output and puts OBS back as the preparation found it. Never fails.
    QCoro::Task<> stop();

  private:
    friend class OBSBackendTestAccess;

    void report(const std::string& status);
    bool isCurrent(std::uint64_t operation) const { return operation_ == operation; }

    QCoro::Task<Expected<void, OBSError>> runPreparation(std::uint64_t operation,
                                                         std::optional<std::string> cameraID);
    QCoro::Task<Expected<void, OBSError>> launchHidden();
    QCoro::Task<Expected<void, OBSError>> connectWithRetries(std::uint64_t operation,
                                                             OBSWebSocketSettings settings);
    QCoro::Task<Expected<void, OBSError>> checkVirtualCamera(std::uint64_t operation);
    QCoro::Task<Reply> outputReadyRequest(std::string requestType, std::uint64_t operation);
    QCoro::Task<Expected<void, OBSError>> switchCollection();
    /// OBS's input names, once the left-over frames input is removed.
    QCoro::Task<Expected<std::vector<std::string>, OBSError>> readInputs();
    QCoro::Task<Expected<void, OBSError>> prepareCamera(std::vector<std::string> inputNames,
                                                        std::optional<std::string> cameraID);
    QCoro::Task<Expected<void, OBSError>> prepareCaptionSource(std::vector<std::string> inputNames);
    QCoro::Task<Expected<void, OBSError>> prepareCanvas();
    QCoro::Task<Expected<void, OBSError>> startVirtualCamera(std::uint64_t operation);
    QCoro::Task<Reply> waitForExtension(std::uint64_t operation);
    QCoro::Task<Reply> activateVirtualCamera(std::uint64_t operation);
    void complete(std::uint64_t operation);
    /// A request through `backend`'s session, or a cancellation once it is gone.
    static QCoro::Task<Reply> requestIfAlive(QPointer<OBSBackend> backend, std::string requestType);

    QCoro::Task<bool> outputsIdle();

    std::unique_ptr<OBSProcesses> ownedProcesses_;
    platform::Clock& clock_;
    OBSProcesses& processes_;
    std::filesystem::path obsConfig_;
    std::filesystem::path modules_;
    int connectionAttempts_;
    std::chrono::milliseconds connectionDeadline_;
    OBSSession session_;
    OBSCaptionFeed captions_;

    std::optional<RunningOBS> application_;
    bool previouslyHidden_ = true;
    bool launchedOBS_ = false;
    bool initialVirtualCameraActive_ = true;
    std::optional<std::string> previousCollection_;
    std::optional<std::string> previousScene_;
    std::optional<Json> previousVideoSettings_;
    bool startedVirtualCamera_ = false;
    bool ownsCollection_ = false;
    bool prepared_ = false;
    bool preparing_ = false;
    /// Identity of the current preparation or stop; each replaces it when it begins.
    std::uint64_t operation_ = 0;
};

}  // namespace vexilo::obs
