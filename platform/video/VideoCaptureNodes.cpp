/// \file
/// Capture nodes found by name and asked for their capabilities through libv4l2.
#include "platform/video/VideoCaptureNodes.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace vexilo::platform::video {
namespace {

// Gives N for a name "videoN" whose whole rest parses as an unsigned number. For example "video12"
// gives 12. "video", "video1a", "videox" and a number too large for unsigned all give nullopt.
std::optional<unsigned> nodeNumber(const std::string& name) {
    constexpr std::string_view kPrefix = "video";
    if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) {
        return std::nullopt;
    }
    unsigned number = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + kPrefix.size(), end, number);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return number;
}

/// The card name of `node` when its capabilities include any of `wanted`.
std::optional<std::string> cardWith(const std::filesystem::path& node, std::uint32_t wanted) {
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    if (!std::filesystem::is_character_file(node, error)) {
        return std::nullopt;
    }
    const int descriptor = v4l2_open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    v4l2_capability capability{};
    const bool answered = v4l2_ioctl(descriptor, VIDIOC_QUERYCAP, &capability) == 0;
    // The node is closed before the result is checked, so it is released on both paths.
    v4l2_close(descriptor);
    if (!answered) {
        return std::nullopt;
    }
    // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone; capabilities covers
    // the whole device, all its nodes included.
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                                   ? capability.device_caps
                                   : capability.capabilities;
    if ((caps & wanted) == 0) {
        return std::nullopt;
    }
    // card is a fixed array that need not end in NUL; strnlen stops at its size.
    const auto* card = reinterpret_cast<const char*>(capability.card);
    return std::string(card, strnlen(card, sizeof(capability.card)));
}

std::vector<VideoCaptureNode> nodesWith(const std::filesystem::path& folder, std::uint32_t wanted) {
    std::vector<std::pair<unsigned, std::filesystem::path>> candidates;
    std::error_code error;
    // With the error_code overload, a missing or unreadable folder yields an empty iteration, and
    // so an empty result.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (const auto number = nodeNumber(entry.path().filename().string())) {
            candidates.emplace_back(*number, entry.path());
        }
    }
    // Pairs sort by number first, so video2 comes before video10, which a sort by name would
    // reverse.
    std::sort(candidates.begin(), candidates.end());
    std::vector<VideoCaptureNode> nodes;
    for (const auto& [number, path] : candidates) {
        if (auto card = cardWith(path, wanted)) {
            nodes.push_back({path.string(), std::move(*card)});
        }
    }
    return nodes;
}

}  // namespace

std::vector<VideoCaptureNode> videoCaptureNodes(const std::filesystem::path& folder) {
    // Single-planar and multi-planar capture both qualify; one matching bit is enough.
    return nodesWith(folder, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE);
}

std::vector<VideoCaptureNode> videoOutputNodes(const std::filesystem::path& folder) {
    return nodesWith(folder, V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE);
}

}  // namespace vexilo::platform::video
