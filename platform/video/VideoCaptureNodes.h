/// \file
/// The cameras of this system: V4L2 capture nodes (/dev/videoN) with the card name each reports, and the
/// output nodes a camera host writes to (a v4l2loopback device).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vexilo::platform::video {

struct VideoCaptureNode {
    std::string path;  ///< the node, such as "/dev/video0"; also what OBS's V4L2 source takes
    std::string card;  ///< the device's name

    friend bool operator==(const VideoCaptureNode&, const VideoCaptureNode&) = default;
};

/// The nodes named videoN in `folder` that capture video, in the order of N; nodes that cannot be opened or
/// only output (a loopback's writer side, a codec) are left out.
std::vector<VideoCaptureNode> videoCaptureNodes(const std::filesystem::path& folder = "/dev");

/// The nodes named videoN in `folder` that take video output, in the order of N, with their card names.
std::vector<VideoCaptureNode> videoOutputNodes(const std::filesystem::path& folder = "/dev");

}  // namespace vexilo::platform::video
