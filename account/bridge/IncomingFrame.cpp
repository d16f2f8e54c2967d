/// \file
/// Non-blocking, piecemeal reading of one length-prefixed frame.
#include "account/bridge/IncomingFrame.h"

#include <sys/socket.h>

#include <cerrno>

#include "account/bridge/PlatformSocket.h"
#include "common/JsonFrame.h"

namespace vexilo::account {

// `filled` lives in the object between calls, so a frame that arrives in pieces resumes where the
// last call stopped.
IncomingFrame::Progress IncomingFrame::fill(int descriptor, char* target, std::size_t size,
                                            std::size_t& filled) {
    while (filled < size) {
        const ssize_t received = ::recv(descriptor, target + filled, size - filled, MSG_DONTWAIT);
        if (received > 0) {
            filled += static_cast<std::size_t>(received);
        } else if (received < 0 && errno == EINTR) {
            continue;
        } else if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Nothing more is buffered yet; the accept loop polls the descriptor and calls again.
            return Progress::incomplete;
        } else {
            // A recv of 0 (peer closed) or any other error ends the frame.
            return Progress::failed;
        }
    }
    return Progress::complete;
}

IncomingFrame::Progress IncomingFrame::readAvailable(int descriptor) {
    // The length field is read only until the body exists; later calls go straight to the body.
    if (!bodyAllocated_) {
        const Progress field = fill(descriptor, length_.data(), length_.size(), lengthFilled_);
        if (field != Progress::complete) {
            return field;
        }
        const std::uint32_t length = common::frame::decodeLength(length_);
        // Checked before allocating, so a client cannot make the server reserve more than
        // 12,000,000 bytes.
        if (length == 0 || length > PlatformSocket::kMaximumBodyBytes) {
            return Progress::failed;
        }
        body_.assign(length, '\0');
        bodyAllocated_ = true;
    }
    return fill(descriptor, body_.data(), body_.size(), bodyFilled_);
}

}  // namespace vexilo::account
