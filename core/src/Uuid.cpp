// Random session identifiers from libuuid.
#include "Uuid.h"

#include <uuid/uuid.h>

namespace vexilo::core {

std::string newUuidV4() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    char text[37];
    uuid_unparse_lower(bytes, text);
    return std::string(text, 36);
}

}  // namespace vexilo::core
