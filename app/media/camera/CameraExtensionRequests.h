/// \file
/// Activating and deactivating the camera host as the application asks for it: whether this build may, and
/// requests whose outcome comes back to a delegate on the main thread. On Linux
/// (LinuxCameraExtensionRequests.h) activation finds the camera on its socket or starts the installed
/// vexilo-camera; the tests use FakeCameraExtensionRequests.h.
#pragma once

#include <memory>
#include <string>

namespace vexilo::media {

enum class CameraRequestKind { activation, deactivation };
enum class CameraRequestResult { completed, willCompleteAfterReboot };
enum class CameraReplacementAction { cancel, replace };

/// One submitted request; the delegate's calls name it.
class CameraExtensionRequest {
  public:
    virtual ~CameraExtensionRequest() = default;
    virtual CameraRequestKind kind() const = 0;
};

/// Told of a request's progress, on the main thread.
class CameraRequestDelegate {
  public:
    virtual ~CameraRequestDelegate() = default;
    virtual void requestNeedsUserApproval(const CameraExtensionRequest& request) = 0;
    virtual void requestDidFinish(const CameraExtensionRequest& request, CameraRequestResult result) = 0;
    virtual void requestDidFail(const CameraExtensionRequest& request, const std::string& description) = 0;
    virtual CameraReplacementAction actionForReplacingExtension(const CameraExtensionRequest& request) = 0;
};

class CameraExtensionRequests {
  public:
    virtual ~CameraExtensionRequests() = default;
    /// Whether the running application may manage the camera at all.
    virtual bool hasTeamSignature() const = 0;
    /// Whether the camera host ships with the application.
    virtual bool bundleContainsExtension() const = 0;
    /// Submits a request; its outcome reaches `delegate` later, never during this call. The delegate must
    /// outlive the request.
    virtual std::shared_ptr<CameraExtensionRequest> submit(CameraRequestKind kind,
                                                           CameraRequestDelegate& delegate) = 0;
};

}  // namespace vexilo::media
