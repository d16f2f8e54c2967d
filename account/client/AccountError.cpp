/// \file
/// Texts of the account client's failures.
#include "account/client/AccountError.h"

namespace vexilo::account {
namespace {

/// The system's own wording for data in the wrong format.
constexpr char kDecodingDescription[] = "未能读取数据，因为它的格式不正确。";
constexpr char kCancellationDescription[] = "操作已取消。";

}  // namespace

bool AccountError::is(std::string_view code) const {
    const PlatformError* error = platformError();
    return error != nullptr && error->code == code;
}

std::string AccountError::errorDescription() const {
    return std::visit(
        [](const auto& error) -> std::string {
            using Kind = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<Kind, DecodingError>) {
                return kDecodingDescription;
            } else if constexpr (std::is_same_v<Kind, CancellationError>) {
                return kCancellationDescription;
            } else {
                return error.errorDescription();
            }
        },
        reason_);
}

}  // namespace vexilo::account
