/// \file
/// Descriptions of the controller's errors.
#include "app/obs/OBSError.h"

namespace vexilo::obs {
namespace {
// The cancellation text the rest of the application shows for an abandoned operation.
constexpr char kCancellationDescription[] = "操作已取消。";
}  // namespace

std::string OBSError::description() const {
    if (const auto* own = std::get_if<OBSFailure>(&reason_)) {
        return own->message;
    }
    if (const auto* system = std::get_if<OBSSystemError>(&reason_)) {
        return system->description;
    }
    return kCancellationDescription;
}

std::optional<int> OBSError::code() const {
    const auto* own = std::get_if<OBSFailure>(&reason_);
    return own == nullptr ? std::nullopt : own->code;
}

}  // namespace vexilo::obs
