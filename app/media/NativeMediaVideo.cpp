/// \file
/// The camera half of media capture: permission, the choice of camera, and frames delivered on the camera
/// queue only while the capture that made them is the wanted one.
#include <QCoroFuture>
#include <QPromise>
#include <algorithm>

#include "app/media/NativeMedia.h"
#include "vexilo/platform/ErrorText.h"

namespace vexilo::media {
namespace {

/// Whether the fallback may pick a camera of this name: never OBS's, the earlier product's ("Translator") or
/// our own ("Vexilo"), whose pictures would come back as our camera. Case counts, unlike the listing's
/// filter.
bool isFallbackCamera(const std::string& name) {
    return name.find("OBS") == std::string::npos && name.find("Translator") == std::string::npos &&
           name.find("Vexilo") == std::string::npos;
}

/// The camera `id` names, else the first the fallback may pick.
const MediaDevice* chooseCamera(const std::vector<MediaDevice>& devices,
                                const std::optional<std::string>& id) {
    if (id) {
        const auto named =
            std::find_if(devices.begin(), devices.end(), [&](auto& device) { return device.id == *id; });
        if (named != devices.end()) {
            return &*named;
        }
    }
    const auto fallback = std::find_if(devices.begin(), devices.end(),
                                       [](auto& device) { return isFallbackCamera(device.name); });
    return fallback == devices.end() ? nullptr : &*fallback;
}

CaptureError openFailure(const CameraOpenError& failure) {
    switch (failure.reason) {
        case CameraOpenError::Reason::notCapture:
            return NativeMediaError::cameraNotOpened();
        case CameraOpenError::Reason::noVideo:
            return NativeMediaError::cameraVideoUnavailable();
        case CameraOpenError::Reason::system:
            break;
    }
    return SystemError{failure.errorNumber, platform::errorText(failure.errorNumber)};
}

}  // namespace

QCoro::Task<Expected<void, CaptureError>> NativeMedia::startVideo(std::optional<std::string> cameraID) {
    co_await stopVideo();
    const auto permitted = co_await permittedStart(platform::MediaKind::video, video_);
    if (!permitted) {
        co_return Unexpected(permitted.error());
    }
    if (!*permitted) {  // a stop came while the user was asked
        co_return Expected<void, CaptureError>{};
    }
    auto started = co_await startCamera(std::move(cameraID), **permitted);
    if (!started) {
        co_await stopVideo();
    }
    co_return started;
}

QCoro::Task<Expected<void, CaptureError>> NativeMedia::startCamera(std::optional<std::string> id,
                                                                   std::uint64_t token) {
    auto outcome = std::make_shared<QPromise<Expected<void, CaptureError>>>();
    outcome->start();
    QFuture<Expected<void, CaptureError>> opened = outcome->future();
    cameraQueue_.async([this, outcome, id = std::move(id), token] {
        outcome->addResult(openCamera(id, token));
        outcome->finish();
    });
    const Expected<void, CaptureError> result = co_await opened;
    co_return Expected<void, CaptureError>(result);
}

Expected<void, CaptureError> NativeMedia::openCamera(const std::optional<std::string>& id,
                                                     std::uint64_t token) {
    {
        std::lock_guard lock(stateLock_);
        if (!video_.active || video_.counter != token) {
            return {};
        }
    }
    const auto devices = cameraSource_.devices();
    const MediaDevice* chosen = chooseCamera(devices, id);
    if (chosen == nullptr) {
        return Unexpected(NativeMediaError::noCamera());
    }
    const std::uint64_t session = cameraSessionNumber_ + 1;
    auto capture = cameraSource_.open(chosen->id, cameraQueue_, [this, session](const PixelBuffer& frame) {
        deliverFrame(session, frame);
    });
    if (!capture) {
        return Unexpected(openFailure(capture.error()));
    }
    cameraSession_ = std::move(*capture);
    cameraSessionNumber_ = session;
    return {};
}

void NativeMedia::deliverFrame(std::uint64_t session, const PixelBuffer& frame) {
    FrameCallback onFrame;
    {
        std::lock_guard lock(stateLock_);
        if (!video_.active) {
            return;
        }
        onFrame = onFrame_;
    }
    if (cameraSession_ == nullptr || cameraSessionNumber_ != session || !onFrame) {
        return;
    }
    onFrame(frame);
}

QCoro::Task<> NativeMedia::stopVideo() {
    end(video_);
    releaseCamera();
    co_return;
}

void NativeMedia::releaseCamera() {
    // Waiting for the queue is also the barrier: no frame queued before this point is delivered after it.
    cameraQueue_.async([this] { cameraSession_.reset(); });
    cameraQueue_.barrier();
}

}  // namespace vexilo::media
