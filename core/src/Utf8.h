// UTF-8 validation of outside text (command text and database paths).
#pragma once

#include <string_view>

namespace vexilo::core {

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace vexilo::core
