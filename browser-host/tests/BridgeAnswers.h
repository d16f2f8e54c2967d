/// \file
/// The two shapes of a fake application's bridge reply.
#pragma once

#include <nlohmann/json.hpp>

namespace vexilo::browserhost::testing {

inline nlohmann::json answered(nlohmann::json result) {
    return {{"ok", true}, {"result", std::move(result)}};
}

inline nlohmann::json refused(const char* code) {
    return {{"ok", false}, {"code", code}};
}

}  // namespace vexilo::browserhost::testing
