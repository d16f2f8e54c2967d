/// \file
/// Camera requests for tests: the signature and bundle answers are set by the test, submitted requests are
/// recorded, and the test plays the system's answers through their delegates (approval, a result after a
/// reboot, failures) — answers Linux itself never gives.
#pragma once

#include <vector>

#include "app/media/camera/CameraExtensionRequests.h"

namespace vexilo::media {

class FakeCameraExtensionRequests final : public CameraExtensionRequests {
  public:
    struct Submitted final : CameraExtensionRequest {
        Submitted(CameraRequestKind kind, CameraRequestDelegate& delegate)
            : requestKind(kind), delegate(delegate) {}
        CameraRequestKind kind() const override { return requestKind; }
        CameraRequestKind requestKind;
        CameraRequestDelegate& delegate;
    };

    bool hasTeamSignature() const override { return teamSignature; }
    bool bundleContainsExtension() const override { return extensionInBundle; }
    std::shared_ptr<CameraExtensionRequest> submit(CameraRequestKind kind,
                                                   CameraRequestDelegate& delegate) override {
        submitted.push_back(std::make_shared<Submitted>(kind, delegate));
        return submitted.back();
    }

    /// The system's answers to the newest request.
    void needsApproval() { submitted.back()->delegate.requestNeedsUserApproval(*submitted.back()); }
    void finish(CameraRequestResult result) {
        submitted.back()->delegate.requestDidFinish(*submitted.back(), result);
    }
    void fail(const std::string& description) {
        submitted.back()->delegate.requestDidFail(*submitted.back(), description);
    }

    bool teamSignature = false;
    bool extensionInBundle = true;
    std::vector<std::shared_ptr<Submitted>> submitted;
};

}  // namespace vexilo::media
