/// \file
/// The system's text for an errno value, safe on any thread (std::strerror and, in GCC 12's library,
/// std::generic_category().message() share one buffer between threads).
#pragma once

#include <string>

namespace vexilo::platform {

std::string errorText(int errorNumber);

}  // namespace vexilo::platform
