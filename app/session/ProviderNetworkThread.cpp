/// \file
/// Never destroyed: a QThread destroyed while running ends the process, and channels may be in use until
/// exit.
#include "app/session/ProviderNetworkThread.h"

namespace vexilo::session {

QThread& providerNetworkThread() {
    static QThread* const thread = [] {
        auto* started = new QThread();
        started->setObjectName("vexilo-provider-network");
        started->start();
        return started;
    }();
    return *thread;
}

}  // namespace vexilo::session
