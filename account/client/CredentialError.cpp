/// \file
/// Texts of the secret store's failures.
#include "account/client/CredentialError.h"

namespace vexilo::account {

std::string CredentialError::errorDescription() const {
    switch (kind) {
        case Kind::Keychain:
            return "钥匙串操作失败（" + std::to_string(status) + "）";
        case Kind::MissingKey:
            return "请先登录 Vexilo 账号。";
    }
    return {};
}

}  // namespace vexilo::account
