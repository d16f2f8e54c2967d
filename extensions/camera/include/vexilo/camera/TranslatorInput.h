/// \file
/// The camera's sink stream: one authorised client at a time pushes 1280 × 720 BGRA frames, which the sink
/// pulls one at a time (every 1/30 s, or at once while the client says more are waiting) and publishes into
/// the shared newest-frame slot. Every change runs on its work queue "app.vexilo.camera.input"; a
/// `generation` raised at each start and stop makes late pull completions count for nothing.
#pragma once

#include <memory>
#include <optional>

#include "vexilo/camera/CameraHost.h"
#include "vexilo/camera/CameraWorkQueue.h"
#include "vexilo/camera/LatestCameraFrame.h"

namespace vexilo::camera {

class TranslatorInput final : public CameraStreamSource,
                              public std::enable_shared_from_this<TranslatorInput> {
  public:
    static constexpr const char* kLocalizedName = "Vexilo Input";
    static constexpr const char* kIdentifier = "2A53BF80-527E-44BC-A106-F10490D0BD5A";
    static constexpr std::int64_t kBufferQueueSize = 3;

    /// Made shared because the timer and the pull completions hold it weakly.
    static std::shared_ptr<TranslatorInput> create(CameraHost& host,
                                                   std::shared_ptr<LatestCameraFrame> frames,
                                                   std::vector<StreamFormat> formats);
    ~TranslatorInput() override;

    HostStream& stream() { return *stream_; }

    const std::vector<StreamFormat>& formats() const override { return formats_; }
    PropertyKeys availableProperties() const override;
    Properties streamProperties(const PropertyKeys& keys) const override;
    Expected<void, media::SharedFrameError> setStreamProperties(const Properties& properties) override;
    bool authorizedToStartStream(const CameraClient& client) override;
    Expected<void, media::SharedFrameError> startStream() override;
    void stopStream() override;

    /// The provider's word that `client` left: stops the sink when it is the active or authorised client.
    void disconnect(const CameraClient& client);

    /// For tests: the stream's state as its queue sees it.
    struct State {
        std::optional<std::uint64_t> authorizedClient;
        std::optional<std::uint64_t> activeClient;
        bool running = false;
        bool consuming = false;
        std::uint64_t generation = 0;
    };
    State state() const;

  private:
    TranslatorInput(CameraHost& host, std::shared_ptr<LatestCameraFrame> frames,
                    std::vector<StreamFormat> formats);
    void stop();
    void consume();
    void completed(std::uint64_t generation, PulledSample pulled);

    CameraHost& host_;
    mutable CameraWorkQueue work_{"app.vexilo.camera.input"};
    std::shared_ptr<LatestCameraFrame> frames_;
    std::vector<StreamFormat> formats_;
    std::unique_ptr<HostStream> stream_;
    std::optional<CameraClient> authorizedClient_;
    std::optional<CameraClient> activeClient_;
    std::unique_ptr<CameraTimer> timer_;
    bool consuming_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace vexilo::camera
