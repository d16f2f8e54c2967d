/// \file
/// The v4l2loopback output node: found by its card name, set to YUYV, fed with converted frames.
#include <fcntl.h>
#include <libyuv/convert_from_argb.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "VideoOutputDevice.h"
#include "platform/video/VideoCaptureNodes.h"
#include "vexilo/camera/CameraStreamRules.h"
#include "vexilo/platform/ErrorText.h"

namespace vexilo::camera {
namespace {

/// Sets the node to 1280 × 720 YUYV at 30 fps; false with errno set when the node refuses.
bool configure(int descriptor) {
    // Asks for 1280 × 720 YUYV at two bytes a pixel, so a row is 1280 × 2 = 2560 bytes and a whole
    // image 2560 × 720 = 1,843,200 bytes. These numbers must agree with what convertToYuyv
    // produces and write sends.
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    format.fmt.pix.width = kCameraWidth;
    format.fmt.pix.height = kCameraHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    format.fmt.pix.bytesperline = kCameraWidth * 2;
    format.fmt.pix.sizeimage = kCameraWidth * kCameraHeight * 2;
    format.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
    // The format is required: a refusal returns false with the ioctl's errno still set, which open
    // puts into its error text.
    if (::ioctl(descriptor, VIDIOC_S_FMT, &format) < 0) {
        return false;
    }
    v4l2_streamparm rate{};
    rate.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    rate.parm.output.timeperframe = {1, 30};
    // A node that keeps its own rate still takes frames; the rate only tells readers what to expect.
    static_cast<void>(::ioctl(descriptor, VIDIOC_S_PARM, &rate));
    // Success depends only on the format, since the rate request's result is ignored.
    return true;
}

}  // namespace

// YUYV packs two pixels into four bytes (Y0 U Y1 V), hence two bytes a pixel and a target stride
// of width × 2. Resizing to the same size each frame reuses the vector's storage.
void convertToYuyv(const media::PixelBuffer& frame, std::vector<std::uint8_t>& target) {
    target.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 2);
    // libyuv's "ARGB" is BGRA in memory.
    libyuv::ARGBToYUY2(frame.bytes->data(), frame.bytesPerRow, target.data(), frame.width * 2, frame.width,
                       frame.height);
}

Expected<std::unique_ptr<LoopbackVideoDevice>, std::string> LoopbackVideoDevice::open(
    const std::filesystem::path& folder) {
    // Only the first node whose card matches is used. If that node fails to open or configure, the
    // error is returned and no later matching node is tried.
    for (const auto& found : platform::video::videoOutputNodes(folder)) {
        if (found.card != kCardName) {
            continue;
        }
        const std::filesystem::path path = found.path;
        // The descriptor is owned from here, so every early return below closes it.
        platform::UniqueDescriptor node(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!node.valid()) {
            return Unexpected(path.string() + ": " + platform::errorText(errno));
        }
        if (!configure(node.get())) {
            return Unexpected(path.string() +
                              " refuses 1280 × 720 YUYV output: " + platform::errorText(errno));
        }
        return std::unique_ptr<LoopbackVideoDevice>(new LoopbackVideoDevice(std::move(node)));
    }
    return Unexpected("no v4l2loopback device with the card \"" + std::string(kCardName) + "\" in " +
                      folder.string());
}

LoopbackVideoDevice::LoopbackVideoDevice(platform::UniqueDescriptor node) : node_(std::move(node)) {}

// The frame is converted into the member buffer, then written in one call.
Expected<void, int> LoopbackVideoDevice::write(const media::PixelBuffer& frame) {
    convertToYuyv(frame, converted_);
    const ssize_t written = ::write(node_.get(), converted_.data(), converted_.size());
    if (written < 0) {
        return Unexpected(errno);
    }
    // A short write still counts as a failure, since a partial YUYV image is of no use to a
    // reader.
    if (static_cast<std::size_t>(written) != converted_.size()) {
        return Unexpected(EIO);
    }
    return {};
}

Expected<std::unique_ptr<FileVideoDevice>, std::string> FileVideoDevice::open(
    const std::filesystem::path& file) {
    platform::UniqueDescriptor descriptor(
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!descriptor.valid()) {
        return Unexpected(file.string() + ": " + platform::errorText(errno));
    }
    return std::unique_ptr<FileVideoDevice>(new FileVideoDevice(std::move(descriptor)));
}

// Writes only width × 4 bytes of each row, skipping any row padding. The file therefore holds
// tightly packed BGRA from offset 0, e.g. 1280 × 4 = 5120 bytes a row. Bytes past the frame from a
// longer earlier write are left in place.
Expected<void, int> FileVideoDevice::write(const media::PixelBuffer& frame) {
    std::size_t offset = 0;
    for (int y = 0; y < frame.height; ++y) {
        const auto rowBytes = static_cast<std::size_t>(frame.width) * 4;
        if (::pwrite(file_.get(), frame.row(y), rowBytes, static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(rowBytes)) {
            // A pwrite that wrote fewer bytes sets no errno, so a zero errno is reported as EIO.
            return Unexpected(errno == 0 ? EIO : errno);
        }
        offset += rowBytes;
    }
    return {};
}

}  // namespace vexilo::camera
