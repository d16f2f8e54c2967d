/// \file
/// Never destroyed: a QThread destroyed while running ends the process, and channels may be in use until
/// exit.
#include "app/session/ProviderNetworkThread.h"

#include "vexilo/platform/ThreadScheduling.h"

namespace vexilo::session {
namespace {

/// Runs under the batch policy. A capture thread that hands over audio wakes this thread, and under the
/// normal policy the scheduler would run it at once in the capture thread's place: the capture thread would
/// then wait through the whole send it started (encoding, encryption, the socket), which is what its
/// hand-off must never do.
class NetworkThread final : public QThread {
  protected:
    void run() override {
        // Refused, the thread keeps the normal policy, which only costs the capture threads time.
        platform::scheduleCallingThreadAsBatch();
        QThread::run();
    }
};

}  // namespace

QThread& providerNetworkThread() {
    static QThread* const thread = [] {
        auto* started = new NetworkThread();
        started->setObjectName("vexilo-provider-network");
        started->start();
        return started;
    }();
    return *thread;
}

}  // namespace vexilo::session
