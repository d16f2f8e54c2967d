/// \file
/// errno texts through the reentrant strerror_r, names through strerrorname_np.
#include "vexilo/platform/ErrorText.h"

#include <array>
#include <cstring>

namespace vexilo::platform {

std::string errorText(int errorNumber) {
    std::array<char, 256> buffer{};
    // The GNU strerror_r returns the text, which is either in `buffer` or a static string.
    return ::strerror_r(errorNumber, buffer.data(), buffer.size());
}

std::string errorName(int errorNumber) {
    if (const char* name = ::strerrorname_np(errorNumber)) {
        return name;
    }
    return "errno " + std::to_string(errorNumber);
}

}  // namespace vexilo::platform
