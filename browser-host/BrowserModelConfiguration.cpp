/// \file
/// The two model configurations of the host.
#include "browser-host/BrowserModelConfiguration.h"

namespace vexilo::browserhost {

Expected<BrowserModelConfiguration, HostFailure> BrowserModelConfiguration::load() {
    // Because this always fails, the process-wide instance cannot reach model work. As an
    // unavailable error, its description is this message unchanged.
    return Unexpected{BrowserProviderError::unavailable("请先启动并登录 Vexilo App。")};
}

Expected<BrowserModelConfiguration, HostFailure> platformConfiguration() {
    BrowserModelConfiguration configuration;
    // The values are fixed, so every instance bound to an account gets the same configuration.
    configuration.credentials.workspaceID = "ws-platform";
    configuration.credentials.region = "cn-beijing";
    configuration.credentials.model = "platform";
    configuration.textModel = "platform";
    configuration.speechModel = "platform";
    return configuration;
}

}  // namespace vexilo::browserhost
