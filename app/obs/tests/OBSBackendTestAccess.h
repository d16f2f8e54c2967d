/// \file
/// The tests' view of the controller's state and of the single steps of a preparation.
#pragma once

#include "app/obs/OBSBackend.h"

namespace vexilo::obs {

// Each accessor reads or drives the backend's members directly. A returned reference aliases the
// backend's own state and is valid only while that backend lives.
class OBSBackendTestAccess {
  public:
    static OBSSession& session(OBSBackend& backend) { return backend.session_; }
    static bool prepared(const OBSBackend& backend) { return backend.prepared_; }
    static bool preparing(const OBSBackend& backend) { return backend.preparing_; }
    static bool launchedOBS(const OBSBackend& backend) { return backend.launchedOBS_; }
    static bool previouslyHidden(const OBSBackend& backend) { return backend.previouslyHidden_; }
    static bool ownsCollection(const OBSBackend& backend) { return backend.ownsCollection_; }
    static bool startedVirtualCamera(const OBSBackend& backend) { return backend.startedVirtualCamera_; }
    static bool initialVirtualCameraActive(const OBSBackend& backend) {
        return backend.initialVirtualCameraActive_;
    }
    static const std::optional<RunningOBS>& application(const OBSBackend& backend) {
        return backend.application_;
    }
    static const std::optional<std::string>& previousCollection(const OBSBackend& backend) {
        return backend.previousCollection_;
    }
    static const std::optional<std::string>& previousScene(const OBSBackend& backend) {
        return backend.previousScene_;
    }
    static const std::optional<Json>& previousVideoSettings(const OBSBackend& backend) {
        return backend.previousVideoSettings_;
    }
    // The caption item is read from the caption helper's item(), not from a field of the backend
    // itself.
    static const std::optional<std::int64_t>& captionItem(const OBSBackend& backend) {
        return backend.captions_.item();
    }
    // This is the only plain setter. It overwrites the recorded starting state of the virtual
    // camera, so a test can choose what a later stop sees.
    static void setInitialVirtualCameraActive(OBSBackend& backend, bool active) {
        backend.initialVirtualCameraActive_ = active;
    }
    static bool hasCaptionWorker(const OBSBackend& backend) { return backend.captions_.working(); }

    /// The steps of a preparation, one at a time, under a fresh operation.
    static std::uint64_t beginOperation(OBSBackend& backend) {
        // preparing_ is set and operation_ is pre-incremented, so the new value is returned, for
        // example 0 becomes 1. That number is what connect and complete expect.
        backend.preparing_ = true;
        return ++backend.operation_;
    }
    // Each step returns the backend's own task. The test has to drive it to completion to get the
    // Expected result.
    static QCoro::Task<Expected<void, OBSError>> launchHidden(OBSBackend& backend) {
        return backend.launchHidden();
    }
    static QCoro::Task<Expected<void, OBSError>> connect(OBSBackend& backend, std::uint64_t operation,
                                                         OBSWebSocketSettings settings) {
        return backend.connectWithRetries(operation, std::move(settings));
    }
    static QCoro::Task<Expected<void, OBSError>> switchCollection(OBSBackend& backend) {
        return backend.switchCollection();
    }
    static QCoro::Task<Expected<std::vector<std::string>, OBSError>> readInputs(OBSBackend& backend) {
        return backend.readInputs();
    }
    static QCoro::Task<Expected<void, OBSError>> prepareCamera(OBSBackend& backend,
                                                               std::vector<std::string> inputs,
                                                               std::optional<std::string> cameraID) {
        return backend.prepareCamera(std::move(inputs), std::move(cameraID));
    }
    static QCoro::Task<Expected<void, OBSError>> prepareCaptionSource(OBSBackend& backend,
                                                                      std::vector<std::string> inputs) {
        return backend.prepareCaptionSource(std::move(inputs));
    }
    static QCoro::Task<Expected<void, OBSError>> prepareCanvas(OBSBackend& backend) {
        return backend.prepareCanvas();
    }
    /// Marks the output ready without the virtual camera, as the completion of a preparation does.
    static void complete(OBSBackend& backend, std::uint64_t operation) { backend.complete(operation); }
};

}  // namespace vexilo::obs
