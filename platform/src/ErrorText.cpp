/// \file
/// errno texts through the reentrant strerror_r.
#include "vexilo/platform/ErrorText.h"

#include <array>
#include <cstring>

namespace vexilo::platform {

std::string errorText(int errorNumber) {
    std::array<char, 256> buffer{};
    // The GNU strerror_r returns the text, which is either in `buffer` or a static string.
    return ::strerror_r(errorNumber, buffer.data(), buffer.size());
}

}  // namespace vexilo::platform
