/// \file
/// Routes of the fake service's pass-through actions.
#include "FakeBridgeActionsService.h"

#include <string>

namespace vexilo::testing {

FakeBridgeActionsService::FakeBridgeActionsService(FakeAccountService& service) {
    // Each lambda captures its path as a string_view into the static kPaths array, so the view
    // stays valid for as long as the route exists.
    for (const std::string_view path : kPaths) {
        service.route("POST", std::string(path), [path](const RecordedRequest& request) {
            // Parsing with nullptr and false never throws: a body that is not JSON gives a
            // discarded value under "received" instead of an exception.
            return ScriptedAnswer::json(
                200, {{"path", path}, {"received", nlohmann::json::parse(request.body, nullptr, false)}});
        });
    }
}

}  // namespace vexilo::testing
