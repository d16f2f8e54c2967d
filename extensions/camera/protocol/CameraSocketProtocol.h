/// \file
/// The camera socket between the main application and vexilo-camera: where it lives, and its messages. Every
/// message is a 4-byte little-endian length and a JSON object; a frame's object is followed by its pixels.
///   client → host: {"request":"devices"}, {"request":"queue","stream":ID}, {"request":"start"},
///                  {"request":"frame","width","height","format","bytesPerRow","bytes","presentationTime"} +
///                  `bytes` pixel bytes, {"request":"stop"}
///   host → client: {"devices":[{"uid","streams":{"input":[ID…],"output":[ID…]}}]}, {"capacity":N},
///                  {"started":true} or {"started":false,"error":TEXT}, {"acknowledged":SEQUENCE} once the
///                  camera took a queued frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "frames/PixelBuffer.h"

namespace vexilo::camera::protocol {

/// Longest JSON object and most pixel bytes of one message.
inline constexpr std::uint32_t kMaximumMessageBytes = 16 * 1024 * 1024;

/// $XDG_RUNTIME_DIR/vexilo/camera.sock (the runtime folder of the platform layer).
std::filesystem::path socketPath();

/// A frame's header as it travels.
struct FrameHeader {
    int width = 0;
    int height = 0;
    std::uint32_t format = 0;
    int bytesPerRow = 0;
    std::uint32_t bytes = 0;
    std::uint64_t presentationTime = 0;
};

/// The header of a frame request; nothing when a field is missing, of the wrong type or out of range, or
/// when the sizes disagree: `bytes` must be bytesPerRow × height, at most kMaximumMessageBytes, and a row
/// must hold `width` pixels.
std::optional<FrameHeader> parseFrameHeader(const nlohmann::json& message);
nlohmann::json frameRequest(const FrameHeader& header);

/// One device in a "devices" answer: its UID and its streams by scope, as the client sees them ("input":
/// what it can read, "output": the sinks it can feed).
struct DeviceEntry {
    std::string uid;
    std::vector<std::string> inputStreams;
    std::vector<std::string> outputStreams;
};
nlohmann::json devicesAnswer(const std::vector<DeviceEntry>& devices);
/// Nothing when the answer is not such a list.
std::optional<std::vector<DeviceEntry>> parseDevicesAnswer(const nlohmann::json& answer);

/// One message as it arrived: its object and, for a frame, its header and pixels.
struct Message {
    nlohmann::json object;
    std::optional<FrameHeader> frame;
    std::vector<std::uint8_t> pixels;
};

/// Reads messages from a socket as far as their bytes have arrived, never waiting for more.
class MessageReader {
  public:
    enum class Progress { incomplete, complete, failed };

    /// Reads messages whose JSON object and pixels each take at most `largestBytes` (at most
    /// kMaximumMessageBytes).
    explicit MessageReader(std::uint32_t largestBytes = kMaximumMessageBytes) : largestBytes_(largestBytes) {}

    /// `failed` at end of input, on a socket error, for a length of 0 or over the reader's largest, a body
    /// that is not a JSON object, or a frame whose header is refused or whose pixels are over the reader's
    /// largest (checked before pixels are allocated).
    Progress readAvailable(int descriptor);
    /// The message, once complete; the reader then starts on the next.
    Message take();

  private:
    Progress fill(int descriptor, std::uint8_t* target, std::size_t size, std::size_t& filled);

    std::uint32_t largestBytes_;
    std::uint8_t length_[4] = {};
    std::size_t lengthFilled_ = 0;
    std::string body_;
    std::size_t bodyFilled_ = 0;
    bool haveBody_ = false;
    Message message_;
    std::size_t pixelsFilled_ = 0;
};

/// The whole message for `object`, followed by `pixels` when given; nothing when it cannot be written.
std::optional<std::string> encode(const nlohmann::json& object);

/// Writes all of `bytes` (MSG_NOSIGNAL); false with errno set when the peer is gone or a write fails.
bool sendAll(int descriptor, const void* bytes, std::size_t size);

/// Writes `object` (and `pixels`); false with errno set on failure (EPROTO when it cannot be encoded).
bool send(int descriptor, const nlohmann::json& object, const std::uint8_t* pixels = nullptr,
          std::size_t pixelCount = 0);

}  // namespace vexilo::camera::protocol
