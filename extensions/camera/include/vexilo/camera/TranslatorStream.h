/// \file
/// The camera's output stream: while at least one consumer streams, a 1/30 s timer sends the newest pushed
/// frame if it is at most 2 s old, else an opaque black placeholder. Every change runs on its work queue
/// "app.vexilo.camera.frames".
#pragma once

#include <memory>
#include <optional>

#include "vexilo/camera/CameraHost.h"
#include "vexilo/camera/CameraWorkQueue.h"
#include "vexilo/camera/LatestCameraFrame.h"

namespace vexilo::camera {

class TranslatorStream final : public CameraStreamSource,
                               public std::enable_shared_from_this<TranslatorStream> {
  public:
    static constexpr const char* kLocalizedName = "Vexilo Video";
    static constexpr const char* kIdentifier = "89125E2B-6B07-4381-987F-FB28DD44557A";

    /// Made shared because the timer holds it weakly.
    static std::shared_ptr<TranslatorStream> create(CameraHost& host,
                                                    std::shared_ptr<LatestCameraFrame> frames);
    ~TranslatorStream() override;

    HostStream& stream() { return *stream_; }

    const std::vector<StreamFormat>& formats() const override { return formats_; }
    PropertyKeys availableProperties() const override;
    Properties streamProperties(const PropertyKeys& keys) const override;
    Expected<void, media::SharedFrameError> setStreamProperties(const Properties& properties) override;
    bool authorizedToStartStream(const CameraClient&) override { return true; }
    Expected<void, media::SharedFrameError> startStream() override;
    void stopStream() override;

    /// The number of starts not matched by a stop.
    int consumers() const;

  private:
    TranslatorStream(CameraHost& host, std::shared_ptr<LatestCameraFrame> frames);
    void tick();

    CameraHost& host_;
    mutable CameraWorkQueue work_{"app.vexilo.camera.frames"};
    std::shared_ptr<LatestCameraFrame> frames_;
    std::vector<StreamFormat> formats_;
    std::unique_ptr<HostStream> stream_;
    std::unique_ptr<CameraTimer> timer_;
    int consumers_ = 0;
    /// Black with alpha 255, made once; nothing when it could not be allocated.
    std::optional<media::PixelBuffer> placeholder_;
};

}  // namespace vexilo::camera
