// libvexilo_browser_host_requests.so: the process's dispatcher behind the host's frame loop.
#include "browser-host/HostRequests.h"

#include <memory>
#include <type_traits>

#include "browser-host/BrowserTranslationProvider.h"

namespace vexilo::browserhost {
namespace {

// One provider serves every request of the process; its options bind no account, so it runs as the
// process-wide instance.
class ProcessRequests final : public HostRequests {
  public:
    explicit ProcessRequests(bool desktopOverlay) : provider_(options(desktopOverlay)) {}

    QCoro::Task<nlohmann::json> handle(nlohmann::json request) override {
        return provider_.handle(std::move(request));
    }

  private:
    // Starts from the default options and sets only the overlay flag and a new bridge client, so
    // the other defaults stay unchanged.
    static BrowserTranslationProvider::Options options(bool desktopOverlay) {
        BrowserTranslationProvider::Options options;
        options.allowDesktopOverlay = desktopOverlay;
        options.platform = std::make_shared<account::PlatformBridgeClient>();
        return options;
    }

    BrowserTranslationProvider provider_;
};

}  // namespace
}  // namespace vexilo::browserhost

// The caller owns the returned object, which is allocated with new.
extern "C" __attribute__((visibility("default"))) vexilo::browserhost::HostRequests*
vexilo_make_host_requests(bool desktopOverlay) {
    return new vexilo::browserhost::ProcessRequests(desktopOverlay);
}
// Fails the build if the exported function's type drifts from MakeHostRequests.
static_assert(std::is_same_v<decltype(&vexilo_make_host_requests), vexilo::browserhost::MakeHostRequests>);
