// The reply side of the overlay's browser-host bridge: a frame's length, its body as a reply to one request,
// and the three result decoders, over any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/whatsapp/overlay/OverlayHostReplies.h"

namespace {
constexpr const char* kRequestID = "00000000-0000-0000-0000-000000000000";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexilo::whatsapp;
    if (size < 4)
        return 0;
    const std::uint32_t length =
        data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    if (length == 0 || length > kMaximumReplyBytes)
        return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 4, size - 4);
    auto reply = replyObject(body, kRequestID);
    if (!reply)
        return 0;
    auto outcome = replyOutcome(reply.value());
    if (!outcome)
        return 0;
    (void)decodeTranslation(outcome.value());
    (void)OverlayRecognizedVoice::decode(outcome.value(), "en");
    // A folder that does not exist: paths are examined with lstat only, nothing is opened.
    (void)OverlayTranslatedVoice::decode(outcome.value(), "/nonexistent/WhatsAppVoice/Generated");
    return 0;
}
