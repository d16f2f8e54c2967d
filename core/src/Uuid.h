// Random session identifiers.
#pragma once

#include <string>

namespace vexilo::core {

// A new random UUID (version 4) in lower-case hyphenated form, 36 characters.
std::string newUuidV4();

}  // namespace vexilo::core
