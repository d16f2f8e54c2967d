/// \file
/// libFuzzer target for the frame codec shared by the bridge and the browser host: any bytes as a frame body.
/// A body is refused or parsed into an object that serialises and parses back to itself, framed with its own
/// length; the first four bytes, taken as a length field, decode to a length that encodes back to them.
///
/// The seeds in corpus/ are frame bodies, good and bad, written by hand (see the file names).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/JsonFrame.h"

namespace frame = vexilo::common::frame;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (size >= 4) {
        std::array<char, 4> field{};
        std::memcpy(field.data(), data, field.size());
        if (frame::lengthField(frame::decodeLength(field)) != field) {
            std::abort();
        }
    }
    const auto object = frame::parseObject(body);
    if (!object) {
        return 0;
    }
    const auto text = frame::serialize(*object);
    if (!object->is_object() || !text || frame::parseObject(*text) != object) {
        std::abort();
    }
    const std::string whole = frame::frameOf(*text);
    std::array<char, 4> field{};
    std::memcpy(field.data(), whole.data(), field.size());
    if (frame::decodeLength(field) != text->size() || std::string_view(whole).substr(4) != *text) {
        std::abort();
    }
    return 0;
}
