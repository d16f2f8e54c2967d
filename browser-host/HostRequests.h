/// \file
/// The host's request work: the dispatcher and everything it links (the network, the caches, language
/// recognition, the account client), built as libvexilo_browser_host_requests.so and loaded with the first
/// request (BrowserHost.cpp), so that a start that reads none, or a refused caller, loads none of it.
#pragma once

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

namespace vexilo::browserhost {

class HostRequests {
  public:
    virtual ~HostRequests() = default;
    /// Answers one request on the event loop's thread; never fails (BrowserTranslationProvider::handle).
    virtual QCoro::Task<nlohmann::json> handle(nlohmann::json request) = 0;
};

/// The library's one entry point, named kMakeHostRequests: the process's dispatcher (over the local bridge
/// client; desktop requests only in overlay mode), owned by the caller.
using MakeHostRequests = HostRequests* (*)(bool desktopOverlay);
inline constexpr const char* kHostRequestsLibrary = "libvexilo_browser_host_requests";
inline constexpr const char* kMakeHostRequests = "vexilo_make_host_requests";

}  // namespace vexilo::browserhost
