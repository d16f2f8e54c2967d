/// \file
/// How a provider instance reaches model work. The host holds no provider credentials: an instance bound to
/// an account sends model work through the application's bridge, and the process-wide instance has none.
#pragma once

#include <functional>
#include <string>

#include "account/client/ProviderCredentials.h"
#include "browser-host/HostFailure.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserhost {

struct BrowserModelConfiguration {
    account::ProviderCredentials credentials;
    std::string textModel;
    /// Sent as "model" with recognition requests.
    std::string speechModel;

    /// The process-wide instance's configuration: always "请先启动并登录 Vexilo App。".
    static Expected<BrowserModelConfiguration, HostFailure> load();
};

/// The configuration of an instance bound to an account: placeholders the bridge requests carry, named
/// "platform"; never fails.
Expected<BrowserModelConfiguration, HostFailure> platformConfiguration();

/// Where an instance takes its configuration from.
using ModelConfigurationSource = std::function<Expected<BrowserModelConfiguration, HostFailure>()>;

}  // namespace vexilo::browserhost
