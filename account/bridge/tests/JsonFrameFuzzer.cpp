/// \file
/// Fuzzes the frame body parser shared by the bridge and the browser host: any bytes must be refused or parsed
/// into an object that serialises and parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/bridge/JsonFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto object = vexilo::account::frame::parseObject(body);
    if (!object) {
        return 0;
    }
    const auto text = vexilo::account::frame::serialize(*object);
    if (!text || vexilo::account::frame::parseObject(*text) != object) {
        std::abort();
    }
    return 0;
}
