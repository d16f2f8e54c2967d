/// \file
/// The two shapes of a fake application's bridge reply, and the requests it received of one action.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vexilo::browserhost::testing {

inline nlohmann::json answered(nlohmann::json result) {
    return {{"ok", true}, {"result", std::move(result)}};
}

inline nlohmann::json refused(const char* code) {
    return {{"ok", false}, {"code", code}};
}

/// The bridge requests of `action` among `requests`, in their order.
inline std::vector<nlohmann::json> withAction(const std::vector<nlohmann::json>& requests,
                                              const std::string& action) {
    std::vector<nlohmann::json> found;
    for (const auto& request : requests) {
        if (request["action"] == action) {
            found.push_back(request);
        }
    }
    return found;
}

}  // namespace vexilo::browserhost::testing
