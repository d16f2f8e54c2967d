/*
 * Fills in each collaborator the controller was not given with the machine's own: native capture,
 * a credential source that always fails, audio-server activity readings, device listings, speech
 * preview, a 1280 × 720 compositor and the system clock. A member that was given is kept as it is.
 * The command, the transport and the export panel get no default, so the caller must supply the
 * first two.
 */
#include "app/session/ControllerCollaborators.h"

#include "account/client/AccountError.h"
#include "app/media/NativeMedia.h"
#include "app/media/compositor/VideoCompositor.h"
#include "app/session/CallActivityMonitor.h"
#include "vexilo/platform/Clock.h"

namespace vexilo::session {

namespace {

// Completes at once with the missing-key account error, so a controller without credentials gets a
// failure to show instead of calling an empty function.
QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>> missingCredentials() {
    co_return Unexpected(account::AccountError(account::CredentialError::missingKey()));
}

NativeCaptureGate::FrameCompositor frameChannelCompositor() {
    // Held by shared_ptr so that every copy of the returned function, wherever it is stored,
    // renders with this one compositor.
    auto compositor = std::make_shared<media::VideoCompositor>(1280, 720);
    return [compositor](const media::PixelBuffer& frame,
                        std::string_view scene) -> std::optional<media::PixelBuffer> {
        auto rendered = compositor->render(frame, scene);
        if (!rendered) {
            return std::nullopt;
        }
        return std::move(*rendered);
    };
}

}  // namespace

ControllerCollaborators ControllerCollaborators::withDefaults() && {
    if (!media) {
        media = std::make_shared<media::NativeMedia>();
    }
    if (!credentials) {
        credentials = missingCredentials;
    }
    if (!activityReader) {
        activityReader = [](std::string_view bundle) { return CallActivityMonitor::inputActive(bundle); };
    }
    if (!cameras) {
        cameras = [] { return media::NativeMedia::cameras(); };
    }
    if (!microphones) {
        microphones = [] { return media::NativeMedia::microphones(); };
    }
    if (!speech) {
        speech = media::SpeechPreview::make();
    }
    if (!compositor) {
        compositor = frameChannelCompositor();
    }
    if (clock == nullptr) {
        clock = &platform::SystemClock::shared();
    }
    // Rvalue-qualified, so callers write std::move(c).withDefaults(), and the filled members move
    // into the result instead of being copied.
    return std::move(*this);
}

}  // namespace vexilo::session
