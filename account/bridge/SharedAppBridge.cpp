/// \file
/// The application's bridge server over the shared account client: the one owner of both links.
#include "account/bridge/PlatformAppBridge.h"
#include "account/client/PlatformAccount.h"

namespace vexilo::account {

PlatformAppBridge& PlatformAppBridge::shared() {
    static PlatformAppBridge* const bridge = [] {
        PlatformAccount& account = PlatformAccount::shared();
        return new PlatformAppBridge(
            &account, [&account](nlohmann::json request) { return account.bridge(std::move(request)); });
    }();
    return *bridge;
}

}  // namespace vexilo::account
