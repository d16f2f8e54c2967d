/// \file
/// The system's text for an errno value, safe on any thread (std::strerror and, in GCC 12's library,
/// std::generic_category().message() share one buffer between threads), and its symbolic name.
#pragma once

#include <string>

namespace vexilo::platform {

std::string errorText(int errorNumber);

/// The symbolic name of an errno value ("EINVAL"), or "errno <n>" for a number the system does not name.
std::string errorName(int errorNumber);

}  // namespace vexilo::platform
