// Session identifiers: made and recognised by libuuid.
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

bool isUuid(std::string_view text) {
    // uuid_parse reads a C string, so a NUL inside the text must not shorten it to a valid prefix.
    constexpr std::size_t kLength = 36;
    uuid_t bytes;
    return text.size() == kLength && text.find('\0') == std::string_view::npos &&
           uuid_parse(std::string(text).c_str(), bytes) == 0;
}

}  // namespace vexilo::core
