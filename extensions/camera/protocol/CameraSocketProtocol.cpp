/// \file
/// The camera socket's messages, encoded and read incrementally.
#include "CameraSocketProtocol.h"

#include <sys/socket.h>

#include <cerrno>
#include <limits>

#include "common/Json.h"
#include "common/JsonFrame.h"
#include "vexilo/platform/Paths.h"

namespace vexilo::camera::protocol {
namespace {

// A single non-string item rejects the whole list. An empty array yields an empty list.
std::optional<std::vector<std::string>> stringList(const nlohmann::json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> list;
    for (const auto& item : value) {
        if (!item.is_string()) {
            return std::nullopt;
        }
        list.push_back(item.get<std::string>());
    }
    return list;
}

}  // namespace

std::filesystem::path socketPath() {
    return platform::runtimeDirectory() / "camera.sock";
}

// All six fields must be present and unsigned. Any one missing rejects the header.
std::optional<FrameHeader> parseFrameHeader(const nlohmann::json& message) {
    const auto width = common::unsignedMember(message, "width");
    const auto height = common::unsignedMember(message, "height");
    const auto format = common::unsignedMember(message, "format");
    const auto bytesPerRow = common::unsignedMember(message, "bytesPerRow");
    const auto bytes = common::unsignedMember(message, "bytes");
    const auto presentationTime = common::unsignedMember(message, "presentationTime");
    // Width, height and bytesPerRow are capped at INT_MAX so the int casts below cannot wrap.
    // Because both factors are then below 2^31, bytesPerRow × height fits in 64 bits without
    // overflow.
    constexpr auto kLargestInt = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    if (!width || !height || !format || !bytesPerRow || !bytes || !presentationTime || *width > kLargestInt ||
        *height > kLargestInt || *bytesPerRow > kLargestInt ||
        *format > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    const auto pixelFormat = static_cast<std::uint32_t>(*format);
    // Unknown formats may report zero or fewer bytes a pixel; clamping to 1 still enforces that a
    // row holds `width` bytes.
    const auto pixelBytes =
        static_cast<std::uint64_t>(std::max(1, media::PixelBuffer::bytesPerPixel(pixelFormat)));
    // Example: 1280 × 720 BGRA needs bytesPerRow ≥ 1280 × 4 = 5120, and then bytes must be exactly
    // 5120 × 720 = 3,686,400. That is under the 16 MiB cap, which also keeps the uint32 cast of
    // `bytes` exact.
    if (*bytes > kMaximumMessageBytes || *bytesPerRow * *height != *bytes ||
        *width * pixelBytes > *bytesPerRow) {
        return std::nullopt;
    }
    return FrameHeader{static_cast<int>(*width),       static_cast<int>(*height),          pixelFormat,
                       static_cast<int>(*bytesPerRow), static_cast<std::uint32_t>(*bytes), *presentationTime};
}

nlohmann::json frameRequest(const FrameHeader& header) {
    return {{"request", "frame"},
            {"width", header.width},
            {"height", header.height},
            {"format", header.format},
            {"bytesPerRow", header.bytesPerRow},
            {"bytes", header.bytes},
            {"presentationTime", header.presentationTime}};
}

// Produces the exact shape parseDevicesAnswer reads back, with the streams nested under "input"
// and "output".
nlohmann::json devicesAnswer(const std::vector<DeviceEntry>& devices) {
    auto list = nlohmann::json::array();
    for (const auto& device : devices) {
        list.push_back({{"uid", device.uid},
                        {"streams", {{"input", device.inputStreams}, {"output", device.outputStreams}}}});
    }
    return {{"devices", std::move(list)}};
}

std::optional<std::vector<DeviceEntry>> parseDevicesAnswer(const nlohmann::json& answer) {
    const nlohmann::json* devices = common::arrayMember(answer, "devices");
    if (devices == nullptr) {
        return std::nullopt;
    }
    std::vector<DeviceEntry> entries;
    for (const auto& device : *devices) {
        auto uid = common::stringMember(device, "uid");
        const nlohmann::json* streams = common::objectMember(device, "streams");
        if (!uid || streams == nullptr) {
            return std::nullopt;
        }
        // A missing "input" or "output" is read as an empty list. A present but malformed one
        // rejects the whole answer, as does any entry lacking a uid or streams object.
        auto input = stringList(streams->value("input", nlohmann::json::array()));
        auto output = stringList(streams->value("output", nlohmann::json::array()));
        if (!input || !output) {
            return std::nullopt;
        }
        entries.push_back({std::move(*uid), std::move(*input), std::move(*output)});
    }
    return entries;
}

// MSG_DONTWAIT keeps each recv from blocking whatever the socket's mode. `filled` persists in the
// caller's member, so an incomplete read resumes at the same offset on the next call.
MessageReader::Progress MessageReader::fill(int descriptor, std::uint8_t* target, std::size_t size,
                                            std::size_t& filled) {
    while (filled < size) {
        const ssize_t received = ::recv(descriptor, target + filled, size - filled, MSG_DONTWAIT);
        if (received > 0) {
            filled += static_cast<std::size_t>(received);
            continue;
        }
        // A zero return means the peer closed the connection, which fails even mid-message.
        if (received == 0) {
            return Progress::failed;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? Progress::incomplete : Progress::failed;
    }
    return Progress::complete;
}

// Works in stages: first the 4-byte length, then the JSON body, then the pixels. Each stage's fill
// counter survives an incomplete return.
MessageReader::Progress MessageReader::readAvailable(int descriptor) {
    if (!haveBody_) {
        // Once all four length bytes are in, later calls skip straight to the body, whose buffer
        // was already sized.
        if (lengthFilled_ < sizeof(length_)) {
            if (const auto progress = fill(descriptor, length_, sizeof(length_), lengthFilled_);
                progress != Progress::complete) {
                return progress;
            }
            std::array<char, 4> field{};
            std::copy(std::begin(length_), std::end(length_), field.begin());
            const std::uint32_t length = common::frame::decodeLength(field);
            // The length is checked before body_ is allocated, so a hostile length cannot force a
            // large allocation.
            if (length == 0 || length > largestBytes_) {
                return Progress::failed;
            }
            body_.assign(length, '\0');
            bodyFilled_ = 0;
        }
        if (const auto progress =
                fill(descriptor, reinterpret_cast<std::uint8_t*>(body_.data()), body_.size(), bodyFilled_);
            progress != Progress::complete) {
            return progress;
        }
        auto object = common::frame::parseObject(body_);
        if (!object) {
            return Progress::failed;
        }
        message_ = Message{std::move(*object), std::nullopt, {}};
        if (common::stringMember(message_.object, "request") == "frame") {
            message_.frame = parseFrameHeader(message_.object);
            // The pixel count comes from the already validated header and is checked against this
            // reader's own limit before the buffer is allocated.
            if (!message_.frame || message_.frame->bytes > largestBytes_) {
                return Progress::failed;
            }
            message_.pixels.assign(message_.frame->bytes, 0);
        }
        // For a non-frame message the pixel buffer is empty, so the fill below completes at once.
        pixelsFilled_ = 0;
        haveBody_ = true;
    }
    // With haveBody_ set, repeated calls land here only. Until take() resets the reader, a
    // finished message keeps reporting complete without reading further.
    return fill(descriptor, message_.pixels.data(), message_.pixels.size(), pixelsFilled_);
}

// Resets the length and body stages; pixelsFilled_ is reset when the next body completes.
Message MessageReader::take() {
    haveBody_ = false;
    lengthFilled_ = 0;
    body_.clear();
    return std::move(message_);
}

std::optional<std::string> encode(const nlohmann::json& object) {
    auto body = common::frame::serialize(object);
    // The size cap applies to the JSON text alone; pixels are sent separately and limited by the
    // frame header check.
    if (!body || body->empty() || body->size() > kMaximumMessageBytes) {
        return std::nullopt;
    }
    return common::frame::frameOf(*body);
}

bool sendAll(int descriptor, const void* bytes, std::size_t size) {
    const auto* cursor = static_cast<const std::uint8_t*>(bytes);
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into EPIPE rather than a signal. Any error other than
        // EINTR stops the loop, leaving whatever was already sent on the wire.
        const ssize_t sent = ::send(descriptor, cursor, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        cursor += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool send(int descriptor, const nlohmann::json& object, const std::uint8_t* pixels, std::size_t pixelCount) {
    const auto message = encode(object);
    if (!message) {
        // EPROTO lets callers tell an unencodable object apart from a socket failure.
        errno = EPROTO;
        return false;
    }
    // The pixels go in a second write straight after the object. A zero count skips that write, so
    // a null pointer is acceptable then.
    return sendAll(descriptor, message->data(), message->size()) &&
           (pixelCount == 0 || sendAll(descriptor, pixels, pixelCount));
}

}  // namespace vexilo::camera::protocol
