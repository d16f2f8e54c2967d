/// \file
/// A wrapped capture whose starts end as the test says and whose deliveries the test makes, for what the
/// native capture itself never produces (a camera refusal from an audio start, any error on demand).
#pragma once

#include <functional>
#include <mutex>

#include "app/media/NativeMediaCapturing.h"

namespace vexilo::testing {

class FakeNativeCapture final : public media::NativeMediaCapturing {
  public:
    void setOnPCM(PCMCallback callback) override { onPCM_ = std::move(callback); }
    void setOnFrame(FrameCallback callback) override { onFrame_ = std::move(callback); }
    void setOnStatus(StatusCallback callback) override { onStatus_ = std::move(callback); }

    QCoro::Task<Expected<void, media::CaptureError>> startAudio(std::optional<std::string>,
                                                                std::string) override {
        ++audioStarts;
        if (audioStartWait) {
            auto waited = audioStartWait();
            co_await std::move(waited);
        }
        if (audioFailure) {
            co_return Unexpected(*audioFailure);
        }
        co_return Expected<void, media::CaptureError>{};
    }
    QCoro::Task<> stopAudio() override {
        ++audioStops;
        co_return;
    }
    QCoro::Task<Expected<void, media::CaptureError>> startVideo(
        std::optional<std::string> cameraID) override {
        ++videoStarts;
        lastCamera = cameraID;
        if (videoFailure) {
            co_return Unexpected(*videoFailure);
        }
        co_return Expected<void, media::CaptureError>{};
    }
    QCoro::Task<> stopVideo() override {
        ++videoStops;
        co_return;
    }

    void deliverPCM(const QByteArray& audio, const std::string& speaker) { onPCM_(audio, speaker); }
    void deliverFrame(const media::PixelBuffer& frame) { onFrame_(frame); }
    void deliverStatus(const std::string& text) { onStatus_(text); }

    /// Awaited inside every audio start, before it ends; lets a test act while the start waits.
    std::function<QCoro::Task<>()> audioStartWait;
    std::optional<media::CaptureError> audioFailure;
    std::optional<media::CaptureError> videoFailure;
    std::optional<std::string> lastCamera;
    int audioStarts = 0;
    int audioStops = 0;
    int videoStarts = 0;
    int videoStops = 0;

  private:
    PCMCallback onPCM_;
    FrameCallback onFrame_;
    StatusCallback onStatus_;
};

}  // namespace vexilo::testing
