/// \file
/// The one notification hub of the process.
#include "account/client/PlatformNotifications.h"

namespace vexilo::account {

PlatformNotifications& PlatformNotifications::shared() {
    static auto* const hub = new PlatformNotifications;
    return *hub;
}

}  // namespace vexilo::account
