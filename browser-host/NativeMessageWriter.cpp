/// \file
/// Reply frames on standard output under the writer lock.
#include "browser-host/NativeMessageWriter.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "browser-host/NativeMessageFraming.h"
#include "common/Json.h"

namespace vexilo::browserhost {
namespace {

nlohmann::json tooLargeReply(const nlohmann::json& reply) {
    // The request identifier is echoed only when it is a string; otherwise the replacement reply
    // carries an empty one.
    return {{"requestId", common::stringMember(reply, "requestId").value_or("")},
            {"ok", false},
            {"error", NativeMessageFraming::kReplyTooLarge}};
}

}  // namespace

void NativeMessageWriter::send(const nlohmann::json& reply) {
    auto frame = NativeMessageFraming::encode(reply);
    // Only the size failure gets a replacement reply; a reply that cannot be serialized is dropped
    // by the check below.
    if (!frame && frame.error().message() == NativeMessageFraming::kReplyTooLarge) {
        frame = NativeMessageFraming::encode(tooLargeReply(reply));
    }
    if (!frame) {
        return;
    }
    // The lock is taken after encoding and held across the whole write loop, so partial writes of
    // frames from different threads never interleave.
    std::lock_guard guard(lock_);
    std::string_view rest = *frame;
    while (!rest.empty()) {
        const ssize_t written = ::write(output_, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write or any error other than EINTR ends the loop, leaving the rest of the
        // frame unwritten.
        if (written <= 0) {
            return;  // the client has gone; nothing is left to tell it
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace vexilo::browserhost
