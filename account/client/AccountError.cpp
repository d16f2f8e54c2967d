/// \file
/// Texts of the account client's failures.
#include "account/client/AccountError.h"

namespace vexilo::account {
namespace {

/// The system's own wording for data in the wrong format.
constexpr char kDecodingDescription[] = "未能读取数据，因为它的格式不正确。";

}  // namespace

bool AccountError::is(std::string_view code) const {
    const PlatformError* error = platformError();
    return error != nullptr && error->code == code;
}

std::string AccountError::errorDescription() const {
    return std::visit(
        [](const auto& error) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, DecodingError>) {
                return kDecodingDescription;
            } else {
                return error.errorDescription();
            }
        },
        reason_);
}

}  // namespace vexilo::account
