// Success-or-failure values of the core; a failure carries the text that becomes a reply's "error".
#pragma once

#include <string>

#include "vexilo/platform/Expected.h"

namespace vexilo::core {

struct Failure {
    std::string text;
};

template <typename T>
using Result = Expected<T, Failure>;

}  // namespace vexilo::core
