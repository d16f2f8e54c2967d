// Random session identifiers.
#pragma once

#include <string>
#include <string_view>

namespace vexilo::core {

// A new random UUID (version 4) in lower-case hyphenated form, 36 characters.
std::string newUuidV4();

// Whether `text` is exactly a UUID in the hyphenated 36-character form (hexadecimal digits of either case).
bool isUuid(std::string_view text);

}  // namespace vexilo::core
