/// \file
/// Where the camera's output frames go: the v4l2loopback device on Linux, a plain file for the probe and
/// the tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "frames/PixelBuffer.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::camera {

class VideoOutputDevice {
  public:
    virtual ~VideoOutputDevice() = default;
    /// Writes one 1280 × 720 BGRA frame whole; the error is an errno value.
    virtual Expected<void, int> write(const media::PixelBuffer& frame) = 0;
};

/// The v4l2loopback node whose card is "Vexilo Camera", set to 1280 × 720 YUYV at 30 fps; every frame is
/// converted from BGRA and written whole, as every V4L2 reader takes YUYV.
class LoopbackVideoDevice final : public VideoOutputDevice {
  public:
    static constexpr const char* kCardName = "Vexilo Camera";

    /// Looks through the video nodes of `folder` (/dev) in node-number order; the error describes what was
    /// missing or failed.
    static Expected<std::unique_ptr<LoopbackVideoDevice>, std::string> open(
        const std::filesystem::path& folder);

    Expected<void, int> write(const media::PixelBuffer& frame) override;

  private:
    explicit LoopbackVideoDevice(platform::UniqueDescriptor node);

    platform::UniqueDescriptor node_;
    std::vector<std::uint8_t> converted_;
};

/// Writes each frame's BGRA bytes over the start of a file, for the probe and tests.
class FileVideoDevice final : public VideoOutputDevice {
  public:
    static Expected<std::unique_ptr<FileVideoDevice>, std::string> open(const std::filesystem::path& file);
    Expected<void, int> write(const media::PixelBuffer& frame) override;

  private:
    explicit FileVideoDevice(platform::UniqueDescriptor file) : file_(std::move(file)) {}
    platform::UniqueDescriptor file_;
};

/// Converts a BGRA frame to packed YUYV (BT.601, limited range) into `target`, resized to width × height × 2.
void convertToYuyv(const media::PixelBuffer& frame, std::vector<std::uint8_t>& target);

}  // namespace vexilo::camera
