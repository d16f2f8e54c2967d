/// \file
/// The activation state machine.
#include "app/media/camera/CameraActivation.h"

namespace vexilo::media {

// A request already in flight makes this a no-op, even when that request is a deactivation. The
// signature check runs before the bundle check, so a build lacking both reports only the signature
// text.
void CameraActivation::requestActivation() {
    if (activationRequest_) {
        return;
    }
    if (!requests_.hasTeamSignature()) {
        change(CameraActivationState::failed(kNoTeamSignature));
        return;
    }
    if (!requests_.bundleContainsExtension()) {
        change(CameraActivationState::failed(kExtensionMissing));
        return;
    }
    submit(CameraRequestKind::activation);
}

// No bundle check is made here, so deactivation can be asked for even when the host program is
// missing. A request in flight makes this a no-op, the same as in requestActivation().
void CameraActivation::deactivate() {
    if (activationRequest_) {
        return;
    }
    if (!requests_.hasTeamSignature()) {
        change(CameraActivationState::failed(kNoTeamSignatureToDeactivate));
        return;
    }
    submit(CameraRequestKind::deactivation);
}

void CameraActivation::submit(CameraRequestKind kind) {
    // The kind is stored before submitting. The outcome arrives later, and requestDidFinish only
    // gets the result, so it reads this flag to choose idle or activated.
    isDeactivationRequest_ = kind == CameraRequestKind::deactivation;
    // The request is stored before the state changes, so a change handler already sees
    // hasRequestInFlight() as true.
    activationRequest_ = requests_.submit(kind, *this);
    change(CameraActivationState::requesting());
}

void CameraActivation::requestNeedsUserApproval(const CameraExtensionRequest& request) {
    // Pointer identity against the stored request means answers for a request that was dropped or
    // replaced are ignored.
    if (isCurrent(request)) {
        change(CameraActivationState::awaitingApproval());
    }
}

void CameraActivation::requestDidFinish(const CameraExtensionRequest& request, CameraRequestResult result) {
    if (!isCurrent(request)) {
        return;
    }
    // The request is cleared before the state changes, so a handler reacting to the new state may
    // call requestActivation() or deactivate() again.
    activationRequest_.reset();
    if (result == CameraRequestResult::willCompleteAfterReboot) {
        change(CameraActivationState::requiresRestart());
        return;
    }
    change(isDeactivationRequest_ ? CameraActivationState::idle() : CameraActivationState::activated());
}

void CameraActivation::requestDidFail(const CameraExtensionRequest& request, const std::string& description) {
    if (!isCurrent(request)) {
        return;
    }
    activationRequest_.reset();
    change(CameraActivationState::failed(description));
}

void CameraActivation::change(CameraActivationState state) {
    // The state is assigned before the handler runs, so activationState() read inside the handler
    // already returns the new value.
    activationState_ = std::move(state);
    if (onActivationChange_) {
        onActivationChange_(activationState_);
    }
}

}  // namespace vexilo::media
