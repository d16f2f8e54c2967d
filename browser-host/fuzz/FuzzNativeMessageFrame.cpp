/// \file
/// libFuzzer target: any bytes as the host's standard input, read frame by frame by the host's own reader
/// from a memory file until the input ends or a frame is refused. Every frame read must be an object that
/// can be framed again, and must use up exactly its length field and body.
///
/// The seeds in corpus/ are framed requests, good and bad, written with Python's struct.pack("<I", len(body))
/// followed by the body (see the file names).
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "browser-host/NativeMessageFraming.h"
#include "common/JsonFrame.h"

namespace {

using vexilo::browserhost::NativeMessageFraming;

/// One memory file for the whole run, refilled with each input.
int inputFile() {
    static const int descriptor = ::memfd_create("fuzz-native-message-frame", 0);
    if (descriptor < 0) {
        std::abort();
    }
    return descriptor;
}

void refill(int descriptor, const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(descriptor, 0) != 0) {
        std::abort();
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count =
            ::pwrite(descriptor, data + written, size - written, static_cast<off_t>(written));
        if (count <= 0) {
            std::abort();
        }
        written += static_cast<std::size_t>(count);
    }
    if (::lseek(descriptor, 0, SEEK_SET) != 0) {
        std::abort();
    }
}

/// The length field at `offset`; the caller has checked that four bytes are there.
std::uint32_t lengthAt(const std::uint8_t* data, std::size_t offset) {
    std::array<char, 4> field{};
    std::memcpy(field.data(), data + offset, field.size());
    return vexilo::common::frame::decodeLength(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int input = inputFile();
    refill(input, data, size);
    std::size_t offset = 0;
    for (;;) {
        auto next = NativeMessageFraming::read(input);
        if (!next) {
            return 0;
        }
        if (!next->has_value()) {
            if (offset != size) {
                std::abort();  // a clean end only between frames
            }
            return 0;
        }
        if (!(*next)->is_object() || size - offset < 4) {
            std::abort();  // only objects are handed on, each after a whole length field
        }
        offset += 4 + lengthAt(data, offset);
        if (offset > size || ::lseek(input, 0, SEEK_CUR) != static_cast<off_t>(offset)) {
            std::abort();  // a frame uses up exactly its length field and its body
        }
        auto frame = NativeMessageFraming::encode(**next);
        if (!frame && frame.error().message() != NativeMessageFraming::kReplyTooLarge) {
            std::abort();  // what was read can be written again, size permitting
        }
    }
}
