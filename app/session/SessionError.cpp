/// \file
/// What the user is shown for each kind of session failure.
#include "app/session/SessionError.h"

namespace vexilo::session {
namespace {

struct Describe {
    std::string operator()(const BridgeError& error) const { return error.description(); }
    std::string operator()(const SystemFailure& failure) const { return failure.message; }
    std::string operator()(const account::AccountError& error) const { return error.errorDescription(); }
    // The account client's wording, so a cancelled start reads the same wherever it was cancelled.
    std::string operator()(account::CancellationError cancellation) const {
        return account::AccountError(cancellation).errorDescription();
    }
};

}  // namespace

bool SessionError::isCancellation() const {
    if (std::holds_alternative<account::CancellationError>(reason_)) {
        return true;
    }
    const auto* account = std::get_if<account::AccountError>(&reason_);
    return account != nullptr && std::holds_alternative<account::CancellationError>(account->reason());
}

std::string SessionError::description() const {
    return std::visit(Describe{}, reason_);
}

}  // namespace vexilo::session
