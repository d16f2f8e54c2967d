/// \file
/// What the user is shown for each kind of session failure.
#include "app/session/SessionError.h"

namespace vexilo::session {
namespace {

struct Describe {
    std::string operator()(const BridgeError& error) const { return error.description(); }
    std::string operator()(const SystemFailure& failure) const { return failure.message; }
};

}  // namespace

std::string SessionError::description() const {
    return std::visit(Describe{}, reason_);
}

}  // namespace vexilo::session
